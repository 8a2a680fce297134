// The editor's date and time fields as record times, and the range text its toasts show.
import { dayjs } from '../../shell/dates';
import type { DateLike } from '../schedule';
import { atDayTime } from '../timeedit/parse';

/** Shown in an empty end field: an event may have no end. */
export const END_PLACEHOLDER = '(可留空)';

export const END_BEFORE_START_TEXT = '结束时刻早于开始,同一天里排不下 —— 改一下结束时刻';

const DAY_MIN = 24 * 60;
const NOON_MIN = 12 * 60;
const minutesOf = (hm: string) => {
  const [h, m] = hm.split(':').map(Number);
  return h * 60 + m;
};
const hmOf = (min: number) => `${String(Math.floor(min / 60)).padStart(2, '0')}:${String(min % 60).padStart(2, '0')}`;

/** Whether an end on the start's day lies before the start: such a range is refused, never stretched. */
export function endBeforeStart(start: string, end: string, nextDay: boolean): boolean {
  return !!end && !nextDay && minutesOf(end) < minutesOf(start);
}

/**
 * Whether a typed end earlier than the start reads as the next morning: an afternoon or evening start
 * with a morning end (22:00 to 01:00). Anything else earlier (18:00 to 17:00) is a slip, not a night.
 */
export function readsAsNextDay(start: string, end: string): boolean {
  if (!end || !start) return false;
  const s = minutesOf(start);
  const e = minutesOf(end);
  return e < s && s >= NOON_MIN && e < NOON_MIN;
}

/** Moving the start keeps the length: the end moves by as much, onto the next day when it passes midnight. */
export function shiftedEnd(before: string, after: string, end: string, nextDay: boolean): { end: string; nextDay: boolean } {
  if (!end || !before || !after) return { end, nextDay };
  const length = minutesOf(end) + (nextDay ? DAY_MIN : 0) - minutesOf(before);
  const moved = minutesOf(after) + Math.max(0, length);
  return { end: hmOf(moved % DAY_MIN), nextDay: moved >= DAY_MIN };
}

/** The start is the date at the start time; the end that time on the same day, or on the next one. */
export function combineDateTimes(date: string, start: string, end: string, nextDay = false): { startAt: string; endAt?: string } {
  const s = atDayTime(date, start);
  if (!end) return { startAt: s.toISOString() };
  let e = atDayTime(date, end);
  if (nextDay) e = e.add(1, 'day');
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
/**
 * A span of time as one stretch, not as a move: "5月8日 18:00–19:00" on one day, with the end's day
 * too when it ends on another ("5月8日 22:00 – 5月9日 01:00").
 */
export function spanText(start: DateLike, end?: DateLike | null): string {
  const s = dayjs(start).format(RANGE_FORMAT);
  if (!end) return s;
  const e = dayjs(end);
  return e.isSame(dayjs(start), 'day') ? `${s}–${e.format('HH:mm')}` : `${s} – ${e.format(RANGE_FORMAT)}`;
}

/**
 * What an edit changed, by the fields' names ("已改标题、地点:评审"), followed by the time when the
 * time is among them; an edit that changed nothing says so.
 */
export function editedEventText(title: string, changed: readonly string[], when?: string): string {
  if (changed.length === 0) return `没有改动:${title}`;
  const head = `已改${changed.join('、')}:${title}`;
  return changed.includes('时间') && when ? `${head}  ${when}` : head;
}
