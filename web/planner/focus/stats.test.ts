import { describe, expect, it } from 'vitest';
import { focusEndText, type FocusRecord } from './model';
import {
  breakLeftMs,
  focusByTodo,
  focusDaySeries,
  focusElapsedMs,
  focusRecordsBetween,
  focusTodayTotals,
  focusTotals,
  lastFocusDay,
} from './stats';

const MIN = 60_000;
const NOW = new Date('2026-03-10T12:00:00+08:00').getTime();
let n = 0;
function rec(startAt: string, minutes: number, extra: Partial<FocusRecord> = {}): FocusRecord {
  const start = new Date(startAt).getTime();
  return { id: `f${++n}`, startAt: new Date(start).toISOString(), endAt: new Date(start + minutes * MIN).toISOString(), endedBy: 'stopped', mode: 'stopwatch', pausedMs: 0, ...extra };
}
const pomodoro = (startAt: string) => rec(startAt, 25, { mode: 'pomodoro', endedBy: 'done' });

const records = [
  pomodoro('2026-03-10T09:00:00+08:00'),
  rec('2026-03-10T10:00:00+08:00', 10.5, { pausedMs: MIN }),
  pomodoro('2026-03-08T23:30:00+08:00'),
  rec('2026-03-07T08:00:00+08:00', 5, { mode: 'pomodoro', endedBy: 'stopped' }),
];
// Starts after NOW: every statistic leaves it out.
const future = pomodoro('2026-03-10T12:30:00+08:00');
const withFuture = [future, ...records];

describe('statistics', () => {
  it('totals count finished pomodoros and whole minutes', () => {
    expect(focusTotals(withFuture, NOW)).toEqual({ pomodoros: 2, minutes: 64 });
    expect(focusTodayTotals(withFuture, NOW, NOW)).toEqual({ pomodoros: 1, minutes: 34 });
  });

  it('the day series runs oldest first and fills empty days with zeros', () => {
    expect(focusDaySeries(withFuture, 4, NOW)).toEqual([
      { key: '2026-03-07', minutes: 5, pomodoros: 0 },
      { key: '2026-03-08', minutes: 25, pomodoros: 1 },
      { key: '2026-03-09', minutes: 0, pomodoros: 0 },
      { key: '2026-03-10', minutes: 34, pomodoros: 1 },
    ]);
  });

  it('by to-do keeps the four with most minutes and sums the unlinked ones', () => {
    const linked = [3, 9, 1, 7, 5, 2].map((m, i) => rec('2026-03-09T08:00:00+08:00', m, { todoId: `i${i}` }));
    const extra = rec('2026-03-09T09:00:00+08:00', 0.6, { todoId: 'i0' });
    const loose = [rec('2026-03-09T10:00:00+08:00', 1.5), rec('2026-03-09T11:00:00+08:00', 1.5)];
    const all = [...linked, extra, ...loose, { ...future, todoId: 'i9' }, { ...future }];
    expect(focusByTodo(all, NOW)).toEqual({
      rows: [
        { todoId: 'i1', minutes: 9 },
        { todoId: 'i3', minutes: 7 },
        { todoId: 'i4', minutes: 5 },
        { todoId: 'i0', minutes: 3 },
      ],
      loose: 3,
    });
  });

  it.each([
    ['2026-03-08', '2026-03-10', 3],
    [null, '2026-03-08', 2],
    ['2026-03-10', null, 2],
    [null, null, 4],
  ])('records between %s and %s: %i', (from, to, count) => {
    expect(focusRecordsBetween(withFuture, from, to, NOW)).toHaveLength(count);
  });

  it('last focus day ignores future records', () => {
    expect(lastFocusDay([pomodoro('2026-03-12T08:00:00+08:00'), ...records.slice(2)], NOW)).toBe('2026-03-08');
    expect(lastFocusDay([future], NOW)).toBeNull();
  });

  it('elapsed time leaves out earlier pauses and the current one', () => {
    const active = { startAt: NOW - 20 * MIN, lastTick: NOW, mode: 'stopwatch' as const, plannedMs: null, byUser: true, pausedAt: NOW - 2 * MIN, pausedMs: 3 * MIN };
    expect(focusElapsedMs(active, NOW)).toBe(15 * MIN);
    expect(focusElapsedMs({ ...active, pausedAt: null }, NOW)).toBe(17 * MIN);
  });

  it.each([
    [null, 0],
    [NOW - 2 * MIN, 3 * MIN],
    [NOW - 9 * MIN, 0],
  ])('break started at %s has %i ms left', (breakAt, left) => {
    expect(breakLeftMs(breakAt, NOW)).toBe(left);
  });
});

describe('focusEndText', () => {
  it.each([
    ['done', '这一段跑完了'],
    ['stopped', '你停下的 —— 已经专注的 8 分钟记下了'],
    ['sleep', '电脑睡过去了 —— 记到 10:10(最后一次确认你还在的时刻)'],
    ['lost', '上次没收尾 —— 只能记到 10:10,那是最后一次心跳'],
    ['eaten', 'eaten'],
  ])('%s', (endedBy, text) => {
    const r = rec('2026-03-10T10:00:00+08:00', 10, { pausedMs: 30_000 + MIN, endedBy: endedBy as FocusRecord['endedBy'] });
    expect(focusEndText(r)).toBe(text);
  });
});
