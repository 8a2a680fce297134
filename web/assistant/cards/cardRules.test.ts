// The confirmation card's edits and summary, and the brief and review figures.
import { describe, expect, it } from 'vitest';
import type { ItemDraft } from '../../planner/draft';
import { isTodoOverdue, type EventRecord, type Occurrence, type TodoRecord } from '../../planner/schedule';
import { fixedClockQuietConsole } from '../../testClock';
import { morningView, nowMark, reviewInput, reviewLine, stripBlocks } from './briefCard';
import { applyDraftEdits, decidedTime, initialEdits, summaryRows } from './draftCard';

const NOW = Date.parse('2026-05-03T08:00:00+08:00');
fixedClockQuietConsole(NOW);

describe('draft card rules', () => {
  it.each<[string, ItemDraft, Partial<ReturnType<typeof initialEdits>>, Partial<ItemDraft>]>([
    ['an event without time gets 20:00 today', { kind: 'event', title: '聚餐' }, {}, { startAt: '2026-05-03T20:00:00+08:00', remindBeforeMin: 15, repeat: 'none' }],
    ['an event on a chosen day keeps its end on that day', { kind: 'event', title: '聚餐' }, { date: '2026-05-06', time: '18:30', endTime: '20:00', location: '  望京 ' }, { startAt: '2026-05-06T18:30:00+08:00', endAt: '2026-05-06T20:00:00+08:00', location: '望京' }],
    ['a to-do without time gets 21:00', { kind: 'todo', title: '交周报' }, { date: '2026-05-04' }, { dueAt: '2026-05-04T21:00:00+08:00', priority: 'mid' }],
    ['a to-do without date has no due time', { kind: 'todo', title: '交周报', dueAt: '2026-05-04T10:00:00+08:00' }, { date: '' }, { dueAt: undefined }],
    ['a reminder with a date and no time starts at 00:00', { kind: 'reminder', title: '吃药' }, { date: '2026-05-04' }, { startAt: '2026-05-04T00:00:00+08:00' }],
    ['a blank title keeps the draft title', { kind: 'memory', title: '不吃香菜' }, { title: '   ' }, { title: '不吃香菜' }],
  ])('%s', (_n, draft, change, expected) => {
    const out = applyDraftEdits({ ...draft, ambiguous: ['startAt'] }, { ...initialEdits(draft), ...change });
    expect(out).toMatchObject(Object.fromEntries(Object.entries(expected).filter(([, v]) => v !== undefined)));
    for (const [k, v] of Object.entries(expected)) if (v === undefined) expect(k in out).toBe(false);
    expect(out.ambiguous).toBeUndefined();
  });

  it('starts from the draft: to-do by its due time, event lead 15 and others 0', () => {
    expect(initialEdits({ kind: 'todo', title: 't', dueAt: '2026-05-04T10:05:00+08:00' })).toMatchObject({ date: '2026-05-04', time: '10:05', remind: 0, priority: 'mid', repeat: 'none' });
    expect(initialEdits({ kind: 'event', title: 'e' })).toMatchObject({ date: '', time: '', remind: 15 });
  });

  it.each<[ItemDraft, [string, string][], string]>([
    [{ kind: 'memory', title: '不吃香菜' }, [['内容', '不吃香菜']], ''],
    [{ kind: 'todo', title: '交周报', dueAt: '2026-05-04T15:00:00+08:00', priority: 'high' }, [['标题', '交周报'], ['截止', '5月4日(周一)15:00 前'], ['优先级', '高']], '5月4日 15:00 前'],
    [{ kind: 'todo', title: '交周报' }, [['标题', '交周报'], ['截止', '未安排'], ['优先级', '中']], '未安排'],
    [
      { kind: 'event', title: '周会', startAt: '2026-05-04T15:00:00+08:00', endAt: '2026-05-04T16:00:00+08:00', location: '3 楼', remindBeforeMin: 0, repeat: 'weekly' },
      [['标题', '周会'], ['时间', '5月4日(周一)15:00–16:00'], ['地点', '3 楼'], ['提醒', '准时'], ['重复', '每周']],
      '5月4日(周一)15:00',
    ],
    [{ kind: 'reminder', title: '吃药' }, [['标题', '吃药'], ['时间', '未安排'], ['提醒', '准时'], ['重复', '不重复']], ''],
  ])('summary of %j', (draft, rows, decided) => {
    expect(summaryRows(draft)).toEqual(rows);
    expect(decidedTime(draft)).toBe(decided);
  });
});

const ev = (id: string, start: string, extra: Partial<EventRecord> = {}): EventRecord => ({ id, title: id, startAt: start, remindBeforeMin: 0, repeat: 'none', activity: [], ...extra });
const occ = (e: EventRecord): Occurrence => ({ event: e, startAt: e.startAt, endAt: e.endAt });

describe('day strip', () => {
  it.each<[string, EventRecord, { left: number; width: number; done: boolean } | null]>([
    ['12:00–15:00', ev('a', '2026-05-03T12:00:00+08:00', { endAt: '2026-05-03T15:00:00+08:00' }), { left: (6 / 18) * 100, width: (3 / 18) * 100, done: false }],
    ['23:30 without an end runs to the bar end', ev('b', '2026-05-03T23:30:00+08:00'), { left: (17.5 / 18) * 100, width: (0.5 / 18) * 100, done: false }],
    ['05:00–07:00 is clipped at 06', ev('c', '2026-05-03T05:00:00+08:00', { endAt: '2026-05-03T07:00:00+08:00' }), { left: 0, width: (1 / 18) * 100, done: false }],
    ['a 5-minute one is 1.5 % wide', ev('d', '2026-05-03T09:00:00+08:00', { endAt: '2026-05-03T09:05:00+08:00' }), { left: (3 / 18) * 100, width: 1.5, done: false }],
    ['done today is muted', ev('e', '2026-05-03T09:00:00+08:00', { doneOn: ['2026-05-03'] }), { left: (3 / 18) * 100, width: (0.75 / 18) * 100, done: true }],
    ['wholly before 06 is skipped', ev('f', '2026-05-03T04:00:00+08:00', { endAt: '2026-05-03T05:00:00+08:00' }), null],
  ])('%s', (_n, e, block) => {
    const [b] = stripBlocks([occ(e)], NOW);
    if (block === null) return expect(b).toBeUndefined();
    expect(b.left).toBeCloseTo(block.left, 5);
    expect(b.width).toBeCloseTo(block.width, 5);
    expect(b.done).toBe(block.done);
  });
  it('marks now only on the bar', () => {
    expect(nowMark(NOW)).toBeCloseTo((2 / 18) * 100, 5);
    expect(nowMark(Date.parse('2026-05-03T05:00:00+08:00'))).toBeNull();
  });
});

const todo = (id: string, extra: Partial<TodoRecord>): TodoRecord => ({ id, title: id, priority: 'mid', done: false, activity: [], ...extra });

describe('brief and review figures', () => {
  it('greets with the nickname and counts events and open to-dos', () => {
    const v = morningView('小王', [ev('a', '2026-05-03T09:00:00+08:00')], [todo('t1', { dueAt: '2026-05-02T10:00:00+08:00' }), todo('t2', {}), todo('t3', { done: true })], NOW);
    expect(v).toMatchObject({ greeting: '早上好,小王。今天 1 件事,另有待办 2 条:', open: 2, overdue: 1 });
    expect(morningView('', [], [], NOW).greeting).toBe('早上好,你好。今天 0 件事:');
  });

  it('counts overdue to-dos as the planner does, and follows the list as it changes', () => {
    const todos = [
      todo('allday-yesterday', { dueAt: '2026-05-02T00:00:00+08:00', allDay: true }),
      todo('allday-today', { dueAt: '2026-05-03T00:00:00+08:00', allDay: true }),
      todo('at-7', { dueAt: '2026-05-03T07:00:00+08:00' }),
      todo('at-9', { dueAt: '2026-05-03T09:00:00+08:00' }),
      todo('unreadable', { dueAt: '下周' }),
      todo('done-late', { dueAt: '2026-05-01T09:00:00+08:00', done: true }),
    ];
    const planner = (list: TodoRecord[]) => list.filter((t) => isTodoOverdue(t, NOW)).length;
    expect(morningView('', [], todos, NOW)).toMatchObject({ open: 5, overdue: 2 });
    expect(planner(todos)).toBe(2);
    // A tick hands over a new list with the same records but the ticked one.
    const ticked = todos.map((t) => (t.id === 'at-7' ? { ...t, done: true } : t));
    expect(morningView('', [], ticked, NOW)).toMatchObject({ open: 4, overdue: planner(ticked) });
    expect(planner(ticked)).toBe(1);
    const later = Date.parse('2026-05-03T09:30:00+08:00');
    expect(morningView('', [], ticked, later).overdue).toBe(2);
  });

  it('reviews today: done ones, open ones due by today, and the most postponed one not yet answered', () => {
    const p = (n: number) => Array.from({ length: n }, () => ({ at: '2026-05-01T00:00:00Z', from: '', to: '', via: '' }));
    const todos = [
      todo('a', { done: true, doneAt: '2026-05-03T07:10:00+08:00' }),
      todo('old', { done: true, doneAt: '2026-05-02T07:10:00+08:00' }),
      todo('b', { dueAt: '2026-05-03T18:00:00+08:00', postponed: p(3) as never }),
      todo('c', { dueAt: '2026-05-01T18:00:00+08:00', postponed: p(5) as never }),
      todo('later', { dueAt: '2026-05-05T18:00:00+08:00' }),
    ];
    const r = reviewInput(todos, NOW, new Set());
    expect(r.done).toEqual([{ id: 'a', title: 'a', at: '07:10' }]);
    expect(r.undone.map((u) => [u.id, u.due, u.postponedTimes])).toEqual([['b', '18:00', 3], ['c', '18:00', 5]]);
    expect(r.stale).toEqual({ id: 'c', title: 'c', times: 5 });
    expect(reviewInput(todos, NOW, new Set(['c'])).stale).toEqual({ id: 'b', title: 'b', times: 3 });
    expect(r.time).toBe('22:30');
  });

  it.each([
    [0, 0, '今天没有待办'],
    [2, 0, '全都做完了'],
    [1, 3, '还有 3 条没做完'],
  ])('%i done, %i open: %s', (d, u, line) => {
    const list = (n: number) => Array.from({ length: n }, (_, i) => ({ id: String(i), title: '', at: '', postponedTimes: 0 }));
    expect(reviewLine({ done: list(d), undone: list(u) })).toBe(line);
  });
});
