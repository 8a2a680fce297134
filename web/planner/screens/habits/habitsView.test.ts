import { describe, expect, it } from 'vitest';
import type { HabitRecord } from '../../goals';
import {
  cadenceText,
  chipProgress,
  clickAction,
  frequencyHint,
  fullToastText,
  habitsSummary,
  headSub,
  heatColumns,
  periodFullText,
  statusLine,
  streakText,
  switchedCadence,
  tickView,
  typedTimes,
  weekCells,
} from './habitsView';

// Wednesday 16 December 2026; with the Monday week start the week runs 14–20 December.
const TODAY = '2026-12-16';
const NOW = Date.parse('2026-12-16T10:00:00+08:00');

function habit(per: 'day' | 'week', times: number, checkIns: string[], extra: Partial<HabitRecord> = {}): HabitRecord {
  return { id: 'h1', title: '跑步', cadence: { per, times }, checkIns, createdAt: '2026-11-01T00:00:00Z', ...extra };
}

describe('clickAction', () => {
  it.each([
    ['3 a day, 2 today: a click adds', habit('day', 3, [TODAY, TODAY]), TODAY, false, 'add'],
    ['3 a day, 3 today: a click is full', habit('day', 3, [TODAY, TODAY, TODAY]), TODAY, false, 'full'],
    ['3 a day, 3 today: Ctrl+click takes one away', habit('day', 3, [TODAY, TODAY, TODAY]), TODAY, true, 'minus'],
    ['3 a day, none: remove mode does nothing', habit('day', 3, []), TODAY, true, 'none'],
    ['once a day, none: a click adds', habit('day', 1, []), TODAY, false, 'add'],
    ['once a day, checked: a click takes it back', habit('day', 1, [TODAY]), TODAY, false, 'minus'],
    ['once a day, none: remove mode does nothing', habit('day', 1, []), TODAY, true, 'none'],
    ['2 a week done Mon+Tue: Wednesday is periodFull', habit('week', 2, ['2026-12-14', '2026-12-15']), TODAY, false, 'periodFull'],
    ['2 a week done Mon+Tue: Monday takes its check-in back', habit('week', 2, ['2026-12-14', '2026-12-15']), '2026-12-14', false, 'minus'],
    ['2 a week with one: another day adds', habit('week', 2, ['2026-12-14']), TODAY, false, 'add'],
    ['a multi weekly habit counts as single per day', habit('week', 3, ['2026-12-14']), '2026-12-14', false, 'minus'],
  ] as const)('%s', (_n, h, day, remove, want) => expect(clickAction(h, day, remove)).toBe(want));

  it.each([
    [undefined, '今天已打满 3 次;Ctrl+点一下减一次'],
    ['2026-12-15', '12月15日 已打满 3 次;Ctrl+点一下减一次'],
  ])('full toast for %s', (day, text) => expect(fullToastText(3, day)).toBe(text));

  it.each([
    [{ per: 'week', times: 2 }, '这周已经打满 2 次了 —— 再打一次不算数'],
    [{ per: 'day', times: 1 }, '这天已经打满 1 次了 —— 再打一次不算数'],
    [{ per: 'day', times: 0 }, '这天已经打满 1 次了 —— 再打一次不算数'],
  ] as const)('period-full toast for %o', (cadence, text) => expect(periodFullText(cadence)).toBe(text));
});

describe('frequency', () => {
  it.each([
    ['day', 3, '一天里点满 3 次算够;多点了一下,Ctrl+点或右键减一次。'],
    ['day', 20, '一天里点满 20 次算够;多点了一下,Ctrl+点或右键减一次。 二十次到头了。'],
    ['day', 1, '每天打一次卡,漏一天不清零。'],
    ['week', 6, '再多就是每天了 —— 那就直接选每天。'],
    ['week', 2, '一周打满 2 次算数,哪几天你自己定。'],
  ] as const)('hint of %s × %d', (per, times, text) => expect(frequencyHint(per, times)).toBe(text));

  it.each([
    ['25', 'day', 20],
    ['7', 'week', 6],
    ['3', 'day', 3],
    ['0', 'day', null],
    ['', 'day', null],
    ['2.5', 'day', null],
    ['-1', 'week', null],
    ['abc', 'week', null],
  ] as const)('typing %j into a %s habit gives %s', (text, per, want) => expect(typedTimes(text, per)).toBe(want));

  it('switching per starts over at once a day or three times a week', () => {
    expect(switchedCadence('week')).toEqual({ per: 'week', times: 3 });
    expect(switchedCadence('day')).toEqual({ per: 'day', times: 1 });
  });

  it.each([
    [{ per: 'day', times: 1 }, '每天'],
    [{ per: 'day', times: 4 }, '每天 4 次'],
    [{ per: 'week', times: 2 }, '每周 2 次'],
  ] as const)('chip of %o', (cadence, text) => expect(cadenceText(cadence)).toBe(text));
});

describe('card texts', () => {
  it.each([
    ['multi partial', habit('day', 3, [TODAY, TODAY]), { state: 'partial', label: '2/3', title: '今天 2/3,点一下加一次' }],
    ['multi full', habit('day', 3, [TODAY, TODAY, TODAY]), { state: 'done', label: '', title: '今天打满 3 次了,Ctrl+点减一次' }],
    ['single checked', habit('day', 1, [TODAY]), { state: 'done', label: '', title: '今天打过了,点一下取消' }],
    ['single open', habit('day', 1, []), { state: 'open', label: '', title: '今天打卡' }],
  ] as const)('tick: %s', (_n, h, want) => expect(tickView(h, TODAY)).toEqual(want));

  it('week row: Monday start, days to come inert, counts on multi days', () => {
    const cells = weekCells(habit('day', 2, ['2026-12-14', '2026-12-15', '2026-12-15', '2026-12-18']), NOW, 1);
    expect(cells.map((c) => c.char).join('')).toBe('一二三四五六日');
    expect(cells[0]).toMatchObject({ key: '2026-12-14', fill: 'partial', count: '1/2', inert: false });
    expect(cells[1]).toMatchObject({ fill: 'full', count: '2/2', title: '12月15日 · 2/2 次 已打满;Ctrl+点 / 右键减一次' });
    expect(cells[2]).toMatchObject({ today: true, fill: 'none', title: '12月16日 · 0/2 次 点一下加一次' });
    expect(cells[3]).toMatchObject({ inert: true, title: '12月17日 还没到' });
    // A day to come that somehow has a check-in stays clickable, so it can be taken back.
    expect(cells[4]).toMatchObject({ inert: false, key: '2026-12-18' });
  });

  it('week row with a Sunday start begins on Sunday', () => {
    const cells = weekCells(habit('day', 1, ['2026-12-13']), NOW, 0);
    expect(cells[0]).toMatchObject({ key: '2026-12-13', char: '日', fill: 'full', title: '12月13日 · 已打卡,点一下取消' });
  });

  it.each([
    ['weekly met', habit('week', 2, ['2026-12-14', TODAY]), { text: '这周够了 · 2 次', good: true, today: '今天打过了' }],
    ['weekly open', habit('week', 3, ['2026-12-14']), { text: '这周 1 / 3 次', good: false, today: '今天没打' }],
    ['multi daily full', habit('day', 2, [TODAY, TODAY]), { text: '今天打满了 · 2 次', good: true }],
    ['multi daily open', habit('day', 2, [TODAY]), { text: '今天 1 / 2 次', good: false }],
    ['single done', habit('day', 1, [TODAY]), { text: '今天打过了', good: true }],
    ['single open', habit('day', 1, []), { text: '今天还没打卡', good: false }],
  ] as const)('status: %s', (_n, h, want) => expect(statusLine(h, TODAY)).toEqual(want));

  it.each([
    ['two days, none today', habit('day', 1, ['2026-12-14', '2026-12-15']), '连着 2 天'],
    ['shorter than the longest', habit('day', 1, ['2026-12-01', '2026-12-02', '2026-12-03', '2026-12-15']), '连着 1 天 · 最长 3 天'],
    ['broken', habit('day', 1, ['2026-12-01', '2026-12-02']), '断了 · 最长 2 天'],
    ['weekly', habit('week', 1, ['2026-12-08', '2026-12-15']), '连着 2 周达标'],
    ['one old day says nothing', habit('day', 1, ['2026-12-01']), null],
  ] as const)('streak: %s', (_n, h, want) => expect(streakText(h, NOW)?.text ?? null).toBe(want));

  it('heat map: 8 week columns ending with this week', () => {
    const cols = heatColumns(habit('day', 1, ['2026-10-26', '2026-12-15']), NOW, 1);
    expect(cols).toHaveLength(8);
    expect(cols[0][0]).toEqual({ key: '2026-10-26', state: 'on' });
    expect(cols[7].map((c) => c.state)).toEqual(['off', 'on', 'off', 'future', 'future', 'future', 'future']);
  });
});

describe('summary', () => {
  const habits = [
    habit('day', 1, [TODAY], { id: 'a', title: '冥想' }),
    habit('day', 1, [], { id: 'b', title: '读书' }),
    habit('week', 1, ['2026-12-14'], { id: 'c', title: '游泳' }),
    habit('day', 1, [], { id: 'd', title: '旧的', archivedAt: '2026-12-01T00:00:00Z' }),
    { id: 'e', title: '   ', cadence: { per: 'day', times: 1 }, checkIns: [] },
  ];

  it('counts valid, unarchived habits and explains each dot', () => {
    const s = habitsSummary(habits, TODAY);
    expect(s).toMatchObject({ valid: 3, pending: 1, done: 2 });
    expect(s.dots.map((d) => d.title)).toEqual(['冥想 · 今天打过了', '读书 · 今天还要动手', '游泳 · 这周已经够了']);
    expect(headSub(s)).toBe('3 个在养 · 今天还有 1 个没打');
    expect(headSub(habitsSummary([habits[0]], TODAY))).toBe('1 个在养 · 今天的都齐了');
    expect(headSub(habitsSummary([], TODAY))).toBe('0 个在养');
  });

  it.each([
    [habit('week', 3, ['2026-12-14']), '这周 1 / 3'],
    [habit('day', 3, [TODAY]), '今天 1 / 3'],
    [habit('day', 1, []), ''],
  ])('today chip progress %#', (h, text) => expect(chipProgress(h, TODAY)).toBe(text));
});
