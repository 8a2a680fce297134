// Pure rules over habits: the period quota, check-ins per day, and streaks.
import { dayjs } from '../../shell/dates';
import { dayKey, isRealDay, type DateLike } from '../schedule';
import type { HabitCadence, HabitRecord } from './model';
import { weekKeyOf, weekSpanOf } from './weekKey';

type HabitLike = { cadence?: Partial<HabitCadence>; checkIns?: readonly string[] };

/** A missing `per` counts as "day", a missing or smaller `times` as 1. */
export function cadenceOf(habit: HabitLike): HabitCadence {
  const per = habit.cadence?.per === 'week' ? 'week' : 'day';
  const t = habit.cadence?.times;
  return { per, times: typeof t === 'number' && t >= 1 ? t : 1 };
}

const checkInsOf = (habit: HabitLike): readonly string[] => (Array.isArray(habit.checkIns) ? habit.checkIns : []);

export function isFutureDay(key: string, now: DateLike = Date.now()): boolean {
  return key > dayKey(now);
}

const DAY_KEY = /^([1-9]\d{3})-(\d{2})-(\d{2})$/;

/** A check-in written as the key of a real day ("2026-03-10"), which sorts as text the way days do. */
function isDayKey(c: string): boolean {
  const m = DAY_KEY.exec(c);
  return m !== null && isRealDay(Number(m[1]), Number(m[2]), Number(m[3]));
}

export function habitPeriodStatus(habit: HabitLike, day: DateLike = Date.now()) {
  const { per, times } = cadenceOf(habit);
  const checkIns = checkInsOf(habit);
  let done: number;
  if (per === 'week') {
    // Years of check-ins are compared as text with the week's first and last day, not read as dates
    // one by one; only a check-in that is not a plain day key is read as a date.
    const { first, last } = weekSpanOf(day);
    let key: string | undefined;
    done = checkIns.filter((c) => (isDayKey(c) ? c >= first && c <= last : weekKeyOf(c) === (key ??= weekKeyOf(day)))).length;
  } else {
    const key = dayKey(day);
    done = checkIns.filter((c) => c === key).length;
  }
  return { done, need: times, satisfied: done >= times };
}

export function checkInsOn(habit: HabitLike, day: DateLike = Date.now()): number {
  const key = dayKey(day);
  return checkInsOf(habit).filter((c) => c === key).length;
}

export function neededPerDay(habit: HabitLike): number {
  const { per, times } = cadenceOf(habit);
  return per === 'day' ? times : 1;
}

export function doneOnDay(habit: HabitLike, day: DateLike = Date.now()): boolean {
  return checkInsOn(habit, day) >= neededPerDay(habit);
}

/** Still to do that day: not done on it, and its period's quota not met (a met week is not pending). */
export function pendingToday(habit: HabitLike, day: DateLike = Date.now()): boolean {
  return !doneOnDay(habit, day) && !habitPeriodStatus(habit, day).satisfied;
}

/** Whether the habits screen can show the record. */
export function isValidHabit(record: unknown): record is HabitRecord {
  if (!record || typeof record !== 'object') return false;
  const r = record as Record<string, unknown>;
  const cadence = r.cadence as Record<string, unknown> | undefined;
  return (
    typeof r.title === 'string' &&
    r.title.trim() !== '' &&
    !!cadence &&
    typeof cadence === 'object' &&
    (cadence.per === 'day' || cadence.per === 'week') &&
    typeof cadence.times === 'number' &&
    Number.isFinite(cadence.times) &&
    (r.checkIns === undefined || Array.isArray(r.checkIns))
  );
}

export function habitStreak(habit: HabitLike, now: DateLike = Date.now()): { current: number; longest: number } {
  const checkIns = checkInsOf(habit);
  if (checkIns.length === 0) return { current: 0, longest: 0 };
  const { per, times } = cadenceOf(habit);
  const weekly = per === 'week';
  const periodOf = (day: DateLike) => (weekly ? weekKeyOf(day) : dayKey(day));
  const step = (key: string, by: 1 | -1) => (weekly ? weekKeyOf(dayjs(key).add(7 * by, 'day')) : dayKey(dayjs(key).add(by, 'day')));

  const counts = new Map<string, number>();
  for (const c of checkIns) counts.set(periodOf(c), (counts.get(periodOf(c)) ?? 0) + 1);
  const reached = new Set([...counts].filter(([, n]) => n >= times).map(([k]) => k));

  let longest = 0;
  let run = 0;
  let prev: string | null = null;
  for (const key of [...reached].sort()) {
    run = prev != null && step(prev, 1) === key ? run + 1 : 1;
    longest = Math.max(longest, run);
    prev = key;
  }

  // A period not yet reached (today, this week) does not break the streak.
  let cursor = periodOf(now);
  if (!reached.has(cursor)) cursor = step(cursor, -1);
  let current = 0;
  while (reached.has(cursor)) {
    current++;
    cursor = step(cursor, -1);
  }
  return { current, longest: Math.max(longest, current) };
}
