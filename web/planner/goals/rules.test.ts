import { afterEach, describe, expect, it } from 'vitest';
import { goalOrder, goalProgress, goalState, openGoals, validateGoal } from './goalRules';
import { checkInsOn, doneOnDay, habitPeriodStatus, habitStreak, isFutureDay, isValidHabit, pendingToday } from './habitRules';
import { recordLabel } from './recordLabel';
import { setWeekStartGetter, weekKeyOf } from './weekKey';
import type { GoalRecord } from './model';

afterEach(() => setWeekStartGetter(() => 1));

const habit = (per: 'day' | 'week', times: number, checkIns: string[]) => ({ cadence: { per, times }, checkIns });

describe('goals', () => {
  it.each([
    [{ title: '' }, 'no-title'],
    [{ title: '   ', targetAt: '2026-06-01' }, 'no-title'],
    [{ title: '跑半马' }, 'no-target'],
    [{ title: '跑半马', targetNote: '  ' }, 'no-target'],
    [{ title: '跑半马', targetAt: '2026-06-01' }, null],
    [{ title: '跑半马', targetNote: '跑完 21 公里' }, null],
  ])('validateGoal(%o) is %s', (goal, issue) => {
    expect(validateGoal(goal)).toBe(issue);
  });

  it.each([
    ['two linked, both done', {}, [{ done: true }, { done: true }], 'all-linked'],
    ['two linked, one done', {}, [{ done: true }, { done: false }], null],
    ['no linked to-dos', {}, [], null],
    ['marked done', { doneAt: '2026-03-01T00:00:00Z' }, [{ done: false }], 'marked'],
  ])('%s: %s', (_name, goal, linked, state) => {
    expect(goalState(goal, linked)).toBe(state);
    expect(goalProgress(linked)).toEqual({ done: linked.filter((t) => t.done).length, total: linked.length });
  });

  it('open goals leave out archived and reached ones; ranked goals sort first', () => {
    const g = (id: string, extra: Partial<GoalRecord> = {}): GoalRecord => ({ id, title: id, targetNote: 'x', createdAt: '', ...extra });
    const goals = [g('g1'), g('g2', { archivedAt: 'x' }), g('g3', { manualRank: 1 }), g('g4'), g('g5', { manualRank: 0 }), g('g6', { doneAt: 'x' })];
    const todos = [{ goalId: 'g4', done: true }, { goalId: 'g1', done: false }];
    expect(openGoals(goals, todos).sort(goalOrder).map((x) => x.id)).toEqual(['g5', 'g3', 'g1']);
  });
});

describe('week keys', () => {
  it.each([
    [1, '2026-03-09', '2026-03-10'],
    [1, '2026-03-10', '2026-03-10'],
    [1, '2026-03-15', '2026-03-10'],
    [1, '2026-03-16', '2026-03-17'],
    [0, '2026-03-08', '2026-03-09'],
    [0, '2026-03-14', '2026-03-09'],
    [0, '2026-03-15', '2026-03-16'],
    [0, '2026-03-09', '2026-03-09'],
  ])('week start %i: %s is in the week keyed %s', (ws, day, key) => {
    setWeekStartGetter(() => ws);
    expect(weekKeyOf(day)).toBe(key);
  });
});

describe('habit rules', () => {
  it('a weekly quota met counts for the whole week', () => {
    const h = habit('week', 3, ['2026-03-09', '2026-03-10', '2026-03-11']);
    expect(habitPeriodStatus(h, '2026-03-15')).toEqual({ done: 3, need: 3, satisfied: true });
    expect(pendingToday(h, '2026-03-13')).toBe(false);
    expect(pendingToday(h, '2026-03-16')).toBe(true);
    expect(doneOnDay(h, '2026-03-10')).toBe(true);
  });

  // The week's count reads day keys as text; it must agree with reading every check-in as a date, for
  // either week start, at the week's edges, across a year's end and for check-ins that are not day keys.
  it.each([0, 1])('week start %i: a week counts the check-ins whose week key is the day\'s', (ws) => {
    setWeekStartGetter(() => ws);
    const checkIns = [
      '2025-12-27', '2025-12-28', '2025-12-29', '2026-01-03', '2026-01-04', '2026-01-05',
      '2026-02-28', '2026-03-01', '2026-03-01', '2026-02-29', '2026-02-30', '2026-03-10T01:00', '', 'x', '2026-13-01',
    ];
    const h = habit('week', 2, checkIns);
    for (const day of ['2025-12-28', '2025-12-29', '2026-01-01', '2026-01-04', '2026-01-05', '2026-02-28', '2026-03-02', '2026-03-10']) {
      const plain = checkIns.filter((c) => weekKeyOf(c) === weekKeyOf(day)).length;
      expect(habitPeriodStatus(h, day).done, day).toBe(plain);
    }
  });

  it('a daily habit needs its times on the day', () => {
    const h = habit('day', 2, ['2026-03-10']);
    expect(checkInsOn(h, '2026-03-10')).toBe(1);
    expect(doneOnDay(h, '2026-03-10')).toBe(false);
    expect(pendingToday(h, '2026-03-10')).toBe(true);
    expect(habitPeriodStatus({ checkIns: ['2026-03-10'] }, '2026-03-10')).toEqual({ done: 1, need: 1, satisfied: true });
  });

  it.each([
    [{ title: '读书', cadence: { per: 'day', times: 1 } }, true],
    [{ title: '读书', cadence: { per: 'week', times: 2 }, checkIns: [] }, true],
    [{ cadence: { per: 'day', times: 1 } }, false],
    [{ title: '  ', cadence: { per: 'day', times: 1 } }, false],
    [{ title: '读书', cadence: { per: 'month', times: 1 } }, false],
    [{ title: '读书', cadence: { per: 'day', times: Infinity } }, false],
    [{ title: '读书', cadence: { per: 'day', times: 1 }, checkIns: '2026-03-10' }, false],
    [{ title: '读书' }, false],
  ])('isValidHabit(%o) is %s', (record, valid) => {
    expect(isValidHabit(record)).toBe(valid);
  });

  it.each([
    ['2026-03-11', '2026-03-10', true],
    ['2026-03-10', '2026-03-10', false],
    ['2026-03-09', '2026-03-10', false],
  ])('%s is in the future of %s: %s', (key, today, future) => {
    expect(isFutureDay(key, `${today}T23:59:00+08:00`)).toBe(future);
  });
});

describe('streaks', () => {
  const today = '2026-03-10T20:00:00+08:00';
  it.each([
    ['no check-ins', habit('day', 1, []), { current: 0, longest: 0 }],
    ['yesterday and the day before, none today', habit('day', 1, ['2026-03-08', '2026-03-09']), { current: 2, longest: 2 }],
    ['the same plus today', habit('day', 1, ['2026-03-08', '2026-03-09', '2026-03-10']), { current: 3, longest: 3 }],
    ['a gap two days ago', habit('day', 1, ['2026-03-01', '2026-03-02', '2026-03-03', '2026-03-04', '2026-03-09']), { current: 1, longest: 4 }],
    ['broken yesterday', habit('day', 1, ['2026-03-07', '2026-03-08']), { current: 0, longest: 2 }],
    ['twice a day, one short yesterday', habit('day', 2, ['2026-03-08', '2026-03-08', '2026-03-09', '2026-03-10', '2026-03-10']), { current: 1, longest: 1 }],
  ])('daily: %s', (_name, h, streak) => {
    expect(habitStreak(h, today)).toEqual(streak);
  });

  // Saturday 03-07 and Sunday 03-08 share a week only when weeks start on Monday.
  it.each([
    [1, 1, ['2026-03-07', '2026-03-08'], { current: 1, longest: 1 }],
    [0, 1, ['2026-03-07', '2026-03-08'], { current: 2, longest: 2 }],
    [1, 2, ['2026-03-07', '2026-03-08'], { current: 1, longest: 1 }],
    [0, 2, ['2026-03-07', '2026-03-08'], { current: 0, longest: 0 }],
    [1, 1, ['2026-02-18', '2026-02-25', '2026-03-04'], { current: 3, longest: 3 }],
    [1, 1, ['2026-02-11', '2026-02-18', '2026-03-04'], { current: 1, longest: 2 }],
  ])('weekly, week start %i, %i a week: %o', (ws, times, checkIns, streak) => {
    setWeekStartGetter(() => ws);
    expect(habitStreak(habit('week', times, checkIns), today)).toEqual(streak);
  });
});

describe('recordLabel', () => {
  const circular: Record<string, unknown> = {};
  circular.self = circular;
  it.each([
    ['读书', '「读书」'],
    [undefined, '一条读不出来的记录(id g1,标题是空的)'],
    ['', '一条读不出来的记录(id g1,标题是空的)'],
    ['  ', '一条读不出来的记录(id g1,标题只有空白)'],
    [42, '一条读不出来的记录(id g1,标题不是一段文字(number:42))'],
    [{ a: 'x'.repeat(50) }, `一条读不出来的记录(id g1,标题不是一段文字(object:{"a":"${'x'.repeat(34)}…))`],
    [circular, '一条读不出来的记录(id g1,标题不是一段文字(object:读不出来))'],
    [Symbol('t'), '一条读不出来的记录(id g1,标题不是一段文字(symbol:Symbol(t)))'],
  ])('title %o', (title, label) => {
    expect(recordLabel({ id: 'g1', title })).toBe(label);
  });
});
