// The editor's date and time fields as record times, and the range text its toasts show.
import { dayjs } from '../../shell/dates';
import type { DateLike } from '../schedule';
import { atDayTime } from '../timeedit/parse';

/** The start is the date at the start time; an end earlier than the start falls on the next day. */
export function combineDateTimes(date: string, start: string, end: string): { startAt: string; endAt?: string } {
  const s = atDayTime(date, start);
  if (!end) return { startAt: s.toISOString() };
  let e = atDayTime(date, end);
  if (e.isBefore(s)) e = e.add(1, 'day');
  return { startAt: s.toISOString(), endAt: e.toISOString() };
}

const RANGE_FORMAT = 'M月D日 HH:mm';

/** "M月D日 HH:mm", and with an end " → " and the end in the same form. */
export function rangeText(start: DateLike, end?: DateLike | null): string {
  const s = dayjs(start).format(RANGE_FORMAT);
  return end ? `${s} → ${dayjs(end).format(RANGE_FORMAT)}` : s;
}

/** What an all-day event's toast shows in place of a time range. */
export function allDayText(start: DateLike): string {
  return `${dayjs(start).format('M月D日')} 全天`;
}

export const newEventText = (title: string, range: string) => `已加:${title}  ${range}`;
export const editedEventText = (title: string, range: string) => `已改:${title}  ${range}`;
