// Habit weeks follow the preference `weekStart`; the preferences store installs its getter.
import { dayjs } from '../../shell/dates';
import { dayKey, type DateLike } from '../schedule';

let weekStartGetter: () => number = () => 1;

/** Installs the source of the first weekday (0 Sunday, 1 Monday). */
export function setWeekStartGetter(getter: () => number): void {
  weekStartGetter = getter;
}

/**
 * The week key of a day: the day key of the day after its week's first day. Taking the second day
 * keeps the key clear of the midnight that begins the week.
 */
export function weekKeyOf(day: DateLike): string {
  return dayKey(weekFirstDay(day).add(1, 'day'));
}

/** The day keys of the first and the last day of the week of a day. */
export function weekSpanOf(day: DateLike): { first: string; last: string } {
  const first = weekFirstDay(day);
  return { first: dayKey(first), last: dayKey(first.add(6, 'day')) };
}

function weekFirstDay(day: DateLike) {
  const d = dayjs(day).startOf('day');
  const ws = weekStartGetter() === 0 ? 0 : 1;
  return d.subtract((d.day() - ws + 7) % 7, 'day');
}
