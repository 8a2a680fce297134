// Statistics over finished focus records. A record that starts after `now` (a clock set wrong on
// another device) is left out of every one of them, and so is a record whose start is unreadable.
import { dayjs } from '../../shell/dates';
import { dayKey, type DateLike } from '../schedule';
import { BREAK_MS, focusDurationMs, type ActiveFocus, type FocusRecord } from './model';

export { focusDurationMs };

export function isFinishedPomodoro(record: FocusRecord): boolean {
  return record.mode === 'pomodoro' && record.endedBy === 'done';
}

function counted(records: readonly FocusRecord[], now: number): FocusRecord[] {
  return records.filter((r) => {
    const start = Date.parse(r.startAt);
    return Number.isFinite(start) && start <= now;
  });
}

function totals(records: readonly FocusRecord[]): { pomodoros: number; minutes: number } {
  let ms = 0;
  let pomodoros = 0;
  for (const r of records) {
    ms += focusDurationMs(r);
    if (isFinishedPomodoro(r)) pomodoros++;
  }
  return { pomodoros, minutes: Math.floor(ms / 60_000) };
}

export function focusTotals(records: readonly FocusRecord[], now: number = Date.now()) {
  return totals(counted(records, now));
}

export function focusTodayTotals(records: readonly FocusRecord[], date: DateLike = Date.now(), now: number = Date.now()) {
  const key = dayKey(date);
  return totals(counted(records, now).filter((r) => dayKey(r.startAt) === key));
}

export function focusElapsedMs(active: ActiveFocus, now: number = Date.now()): number {
  const paused = active.pausedMs + (active.pausedAt != null ? now - active.pausedAt : 0);
  return Math.max(0, now - active.startAt - paused);
}

export function breakLeftMs(breakAt: number | null, now: number = Date.now()): number {
  if (breakAt == null) return 0;
  return Math.max(0, BREAK_MS - (now - breakAt));
}

export interface FocusDay {
  key: string;
  minutes: number;
  pomodoros: number;
}

/** One entry per day for the last `days` days, oldest first. */
export function focusDaySeries(records: readonly FocusRecord[], days: number, now: number = Date.now()): FocusDay[] {
  const byDay = new Map<string, FocusRecord[]>();
  for (const r of counted(records, now)) {
    const key = dayKey(r.startAt);
    byDay.set(key, [...(byDay.get(key) ?? []), r]);
  }
  const out: FocusDay[] = [];
  for (let i = days - 1; i >= 0; i--) {
    const key = dayKey(dayjs(now).subtract(i, 'day'));
    out.push({ key, ...totals(byDay.get(key) ?? []) });
  }
  return out;
}

export const FOCUS_BY_TODO_ROWS = 4;

/** The to-dos with the most focused minutes (at most four) and the minutes linked to none. */
export function focusByTodo(records: readonly FocusRecord[], now: number = Date.now()) {
  const perTodo = new Map<string, number>();
  let looseMs = 0;
  for (const r of counted(records, now)) {
    const ms = focusDurationMs(r);
    if (r.todoId) perTodo.set(r.todoId, (perTodo.get(r.todoId) ?? 0) + ms);
    else looseMs += ms;
  }
  const rows = [...perTodo]
    .sort((a, b) => b[1] - a[1])
    .slice(0, FOCUS_BY_TODO_ROWS)
    .map(([todoId, ms]) => ({ todoId, minutes: Math.floor(ms / 60_000) }));
  return { rows, loose: Math.floor(looseMs / 60_000) };
}

/** Records whose start day lies within the day keys; a null bound is open. */
export function focusRecordsBetween(
  records: readonly FocusRecord[],
  fromDay: string | null,
  toDay: string | null,
  now: number = Date.now(),
): FocusRecord[] {
  return counted(records, now).filter((r) => {
    const key = dayKey(r.startAt);
    return (fromDay == null || key >= fromDay) && (toDay == null || key <= toDay);
  });
}

export function lastFocusDay(records: readonly FocusRecord[], now: number = Date.now()): string | null {
  let last: string | null = null;
  for (const r of counted(records, now)) {
    const key = dayKey(r.startAt);
    if (last == null || key > last) last = key;
  }
  return last;
}
