// Month grids of the date pickers: weeks from the user's week start, with the weekday row to match.
import type { Dayjs } from 'dayjs';
import { dayjs } from '../../shell/dates';
import { weekStartOf, type DateLike } from '../schedule';

const WEEKDAY_MIN = ['日', '一', '二', '三', '四', '五', '六'];

/** "YYYY-MM" of a day, or of today when there is none. */
export function monthOf(value: DateLike | '' | null | undefined): string {
  const d = value ? dayjs(value) : dayjs();
  return (d.isValid() ? d : dayjs()).format('YYYY-MM');
}

export function shiftMonth(month: string, n: number): string {
  return dayjs(month + '-01').add(n, 'month').format('YYYY-MM');
}

export function monthTitle(month: string): string {
  return dayjs(month + '-01').format('YYYY 年 M 月');
}

/** The weekday names, shortest form without "周", from the week start. */
export function weekdayRow(): string[] {
  const first = weekStartOf(dayjs()).day();
  return Array.from({ length: 7 }, (_, i) => WEEKDAY_MIN[(first + i) % 7]);
}

/**
 * The days shown for a month, from the start of the week holding its 1st: six rows, or with
 * `fit` only five when the month ends inside the fifth row.
 */
export function monthDays(month: string, fit = false): Dayjs[] {
  const first = dayjs(month + '-01');
  const start = weekStartOf(first);
  const lastN = first.endOf('month').startOf('day').diff(start, 'day');
  const rows = fit && lastN < 35 ? 5 : 6;
  return Array.from({ length: rows * 7 }, (_, i) => start.add(i, 'day'));
}

/** Today, the next day, and the first day of next week by the week start. */
export function quickDays(now: DateLike = dayjs()): { today: string; tomorrow: string; nextWeek: string } {
  const today = dayjs(now).startOf('day');
  return {
    today: today.format('YYYY-MM-DD'),
    tomorrow: today.add(1, 'day').format('YYYY-MM-DD'),
    nextWeek: weekStartOf(today).add(7, 'day').format('YYYY-MM-DD'),
  };
}
