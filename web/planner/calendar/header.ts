// The calendar header's title and subtitle, and how its arrows move the anchor.
import type { Dayjs } from 'dayjs';
import { dayjs } from '../../shell/dates';
import { dayKey, weekStartOf, type DateLike } from '../schedule';

export type CalendarMode = 'day' | 'week' | 'month';

export const VIEW_LABEL: Record<CalendarMode, string> = { day: '日', week: '周', month: '月' };
export const CALENDAR_MODES: CalendarMode[] = ['day', 'week', 'month'];

export interface HeaderText {
  title: string;
  subtitle: string;
}

export function calendarHeader(mode: CalendarMode, anchor: DateLike, now: DateLike = dayjs()): HeaderText {
  const a = dayjs(anchor).startOf('day');
  const today = dayjs(now).startOf('day');
  if (mode === 'month') return { title: a.format('M月'), subtitle: a.format('YYYY') };
  if (mode === 'week') {
    const first = weekStartOf(a);
    const last = first.add(6, 'day');
    const title = first.isSame(weekStartOf(today), 'day') ? '本周' : first.format('M月D日') + ' 那周';
    return { title, subtitle: first.format('M月D日') + ' – ' + last.format('M月D日') };
  }
  const title = a.isSame(today, 'day') ? '今天' : a.isSame(today.add(1, 'day'), 'day') ? '明天' : a.format('M月D日');
  return { title, subtitle: a.format('M月D日 ddd') };
}

/** The anchor one day, week or month before (n −1) or after (n 1), by the view mode. */
export function shiftedAnchor(mode: CalendarMode, anchor: DateLike, n: number): string {
  const a: Dayjs = dayjs(anchor);
  return dayKey(a.add(n, mode));
}
