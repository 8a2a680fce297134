// Typed dates and times of the planner's time fields. Only the digits count, so "05/03", "05-03" and
// "0503" all read the same; anything that does not fit gives null and the field shows its old value.
import type { Dayjs } from 'dayjs';
import { dayjs } from '../../shell/dates';
import type { DateLike } from '../schedule';

const digitsOf = (text: string) => text.replace(/\D/g, '');

/** MMDD in the base date's year, or YYYYMMDD; out-of-range parts roll over (1332 → 1 Feb next year). */
export function parseDateText(text: string, base: DateLike): string | null {
  const d = digitsOf(text);
  let year: number;
  let rest: string;
  if (d.length === 4) {
    year = dayjs(base).year();
    rest = d;
  } else if (d.length === 8) {
    year = Number(d.slice(0, 4));
    rest = d.slice(4);
  } else {
    return null;
  }
  const month = Number(rest.slice(0, 2));
  const day = Number(rest.slice(2, 4));
  // Day 1 of January of the year, then whole months and days added, so 13/32 roll into the next ones.
  const at: Dayjs = dayjs(new Date(year, 0, 1)).add(month - 1, 'month').add(day - 1, 'day');
  return at.isValid() ? at.format('YYYY-MM-DD') : null;
}

/** 9 → 09:00, 930 or 0930 → 09:30; an hour over 23 or a minute over 59 gives null. */
export function parseTimeText(text: string): string | null {
  const d = digitsOf(text);
  if (d.length === 0 || d.length > 4) return null;
  const hour = Number(d.length <= 2 ? d : d.slice(0, d.length - 2));
  const minute = d.length <= 2 ? 0 : Number(d.slice(-2));
  if (hour > 23 || minute > 59) return null;
  return `${String(hour).padStart(2, '0')}:${String(minute).padStart(2, '0')}`;
}

/** "HH:mm" of two numbers. */
export const hhmm = (hour: number, minute: number) => `${String(hour).padStart(2, '0')}:${String(minute).padStart(2, '0')}`;

/** The day key at the time "HH:mm" (00:00 when empty), as a moment. */
export function atDayTime(day: string, time: string): Dayjs {
  const [h, m] = (time || '00:00').split(':').map(Number);
  return dayjs(day).hour(h).minute(m).second(0).millisecond(0);
}
