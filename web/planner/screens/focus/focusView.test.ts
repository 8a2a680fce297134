import { describe, expect, it } from 'vitest';
import type { ActiveFocus, FocusRecord } from '../../focus';
import {
  barHeightPercent,
  calendarCells,
  calLevel,
  chosenDay,
  dayLabel,
  formatClock,
  monthTotals,
  pickableTodos,
  recordDays,
  ringView,
  tomatoSplit,
  weekdayHeadings,
} from './focusView';

// Wednesday 2026-12-16 10:00 in Shanghai.
const NOW = Date.parse('2026-12-16T10:00:00+08:00');
const MIN = 60_000;

function rec(id: string, start: string, minutes: number, extra: Partial<FocusRecord> = {}): FocusRecord {
  const s = Date.parse(start);
  return {
    id,
    startAt: new Date(s).toISOString(),
    endAt: new Date(s + minutes * MIN).toISOString(),
    endedBy: 'done',
    mode: 'pomodoro',
    pausedMs: 0,
    ...extra,
  };
}

function session(extra: Partial<ActiveFocus>): ActiveFocus {
  return { startAt: NOW, lastTick: NOW, mode: 'pomodoro', plannedMs: 25 * MIN, byUser: true, pausedAt: null, pausedMs: 0, ...extra };
}

describe('formatClock', () => {
  it.each([
    [0, '0:00'],
    [999, '0:00'],
    [1000, '0:01'],
    [59_999, '0:59'],
    [25 * MIN, '25:00'],
    [200 * MIN + 5000, '200:05'],
    [-5000, '0:00'],
    [Number.NaN, '0:00'],
  ])('%d ms reads %s', (ms, text) => expect(formatClock(ms)).toBe(text));
});

describe('ringView', () => {
  it.each([
    ['idle pomodoro', null, null, 'pomodoro', NOW, { phase: 'idle', text: '25:00', sub: '还没开始', progress: null }],
    ['idle stopwatch', null, null, 'stopwatch', NOW, { phase: 'idle', text: '0:00', sub: '正计时 · 还没开始', progress: null }],
    [
      'pomodoro 10 minutes in',
      session({ lastTick: NOW + 10 * MIN }),
      null,
      'pomodoro',
      NOW,
      { phase: 'running', text: '15:00', sub: '还剩', progress: 0.4 },
    ],
    [
      'paused: the time stops at the pause',
      session({ lastTick: NOW + 14 * MIN, pausedAt: NOW + 10 * MIN }),
      null,
      'pomodoro',
      NOW,
      { phase: 'paused', text: '15:00', sub: '暂停中', progress: 0.4 },
    ],
    [
      'stopwatch shows the elapsed time and no arc',
      session({ mode: 'stopwatch', plannedMs: null, lastTick: NOW + 61_500 }),
      null,
      'pomodoro',
      NOW,
      { phase: 'running', mode: 'stopwatch', text: '1:01', sub: '已专注', progress: null },
    ],
    [
      'break with 3:20 left',
      null,
      NOW - 100_000,
      'pomodoro',
      NOW,
      { phase: 'break', text: '3:20', sub: '休息一下 · 结束后开始下一个', progress: 1 - 200_000 / 300_000 },
    ],
  ] as const)('%s', (_name, active, breakAt, choice, clock, want) => {
    const v = ringView(active as ActiveFocus | null, breakAt, choice, clock);
    expect(v).toMatchObject({ ...want, progress: want.progress === null ? null : expect.closeTo(want.progress, 6) });
  });

  it('a running session is judged at its last tick, not at the wall clock', () => {
    // The ticker has not beaten yet: the ring must not jump ahead of the badge.
    expect(ringView(session({ lastTick: NOW + 60_000 }), null, 'pomodoro', NOW + 10 * MIN).text).toBe('24:00');
  });
});

describe('counts and bars', () => {
  it.each([
    [0, 0, 0],
    [3, 3, 0],
    [8, 8, 0],
    [9, 8, 1],
  ])('%d tomatoes: %d drawn, +%d', (n, shown, rest) => expect(tomatoSplit(n)).toEqual({ shown, rest }));

  it.each([
    [0, 100, 3],
    [1, 100, 6],
    [50, 100, 50],
    [100, 100, 100],
  ])('bar of %d of %d minutes is %d %%', (m, most, pct) => expect(barHeightPercent(m, most)).toBe(pct));

  it.each([
    [0, 100, 0],
    [1, 100, 1],
    [25, 100, 1],
    [26, 100, 2],
    [100, 100, 4],
  ])('calendar level of %d of %d minutes is %d', (m, most, level) => expect(calLevel(m, most)).toBe(level));
});

describe('record days', () => {
  const records = [
    rec('a', '2026-12-16T08:00:00+08:00', 25),
    rec('b', '2026-12-16T09:00:00+08:00', 10, { endedBy: 'stopped' }),
    rec('c', '2026-12-15T21:00:00+08:00', 25),
    rec('d', '2026-12-03T21:00:00+08:00', 40, { mode: 'stopwatch', endedBy: 'stopped' }),
    rec('future', '2026-12-16T20:00:00+08:00', 25),
  ];

  it('groups by start day, newest first, and leaves a future record out of the totals', () => {
    const days = recordDays(records, NOW);
    expect(days.map((d) => [d.key, d.records.map((r) => r.id), d.pomodoros, d.minutes])).toEqual([
      ['2026-12-16', ['future', 'b', 'a'], 1, 35],
      ['2026-12-15', ['c'], 1, 25],
      ['2026-12-03', ['d'], 0, 40],
    ]);
  });

  it.each([
    ['2026-12-16', '今天'],
    ['2026-12-15', '昨天'],
    ['2026-12-03', '12月3日'],
  ])('%s is labelled %s', (key, label) => expect(dayLabel(key, NOW)).toBe(label));

  it('the calendar shades by the busiest day, shows nothing for days to come, and counts the month', () => {
    const cells = calendarCells(records, '2026-12-01', NOW);
    expect(cells).toHaveLength(42);
    // Monday start (the default): 2026-11-30 is the Monday on or before the 1st.
    expect(cells[0]).toMatchObject({ key: '2026-11-30', out: true });
    const at = (key: string) => cells.find((c) => c.key === key)!;
    expect(at('2026-12-03')).toMatchObject({ minutes: 40, level: 4 });
    expect(at('2026-12-15')).toMatchObject({ minutes: 25, level: 3, pomodoros: 1 });
    expect(at('2026-12-16')).toMatchObject({ today: true, minutes: 35, level: 4 });
    expect(at('2026-12-17')).toMatchObject({ future: true, minutes: 0, level: 0 });
    expect(monthTotals(records, '2026-12-01', NOW)).toEqual({ pomodoros: 2, minutes: 100 });
  });

  it.each([
    ['a clicked day wins', '2026-12-03', records, '2026-12-01', '2026-12-03'],
    ['today when today has records', null, records, '2026-12-01', '2026-12-16'],
    ['else the newest day with records in the month', null, records.slice(2, 4), '2026-12-01', '2026-12-15'],
    ['else today', null, records, '2026-11-01', '2026-12-16'],
  ] as const)('chosen day: %s', (_n, clicked, list, month, want) =>
    expect(chosenDay(clicked, list as FocusRecord[], month, NOW)).toBe(want),
  );

  it.each([
    [1, '一'],
    [0, '日'],
  ])('week start %d begins the heading with %s', (ws, first) => expect(weekdayHeadings(ws)[0]).toBe(first));
});

it('the picker lists open to-dos by due time with undated ones last', () => {
  const todos = [
    { id: 'x', done: false, priority: 'mid' as const },
    { id: 'y', done: false, dueAt: '2026-12-18T09:00:00+08:00', priority: 'mid' as const },
    { id: 'z', done: true, dueAt: '2026-12-17T09:00:00+08:00', priority: 'mid' as const },
    { id: 'w', done: false, dueAt: '2026-12-17T09:00:00+08:00', priority: 'mid' as const },
  ];
  expect(pickableTodos(todos).map((t) => t.id)).toEqual(['w', 'y', 'x']);
});
