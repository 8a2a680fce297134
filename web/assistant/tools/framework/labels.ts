// The Chinese time, duration, repeat and lead labels of the receipts.
import type { RepeatCustom } from '../../../planner/schedule';
import { readMoment } from './timeChecks';
import { dayDiff, partsIn, WEEKDAY_NAMES, type TimeParts } from './zone';

const pad = (n: number) => String(n).padStart(2, '0');

export const PRIORITY_LABEL: Record<string, string> = { high: '高', mid: '中', low: '低' };

export const REPEAT_WORDS: Record<string, string> = {
  none: '不重复',
  daily: '每天',
  weekdays: '工作日',
  weekly: '每周',
  monthly: '每月',
  custom: '自定义重复',
};

/** Device-local "MM-DD HH:mm"; empty for a missing or unreadable time. */
export function shortTime(time: unknown): string {
  const ms = readMoment(time);
  if (ms === null) return '';
  const d = new Date(ms);
  return `${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** A list row's time: the month-day part alone for an all-day item. */
export function rowTime(time: unknown, allDay?: boolean): string {
  const label = shortTime(time);
  return allDay ? label.slice(0, 5) : label;
}

const datePart = (p: Pick<TimeParts, 'month' | 'day' | 'weekday'>) => `${p.month}月${p.day}日 ${WEEKDAY_NAMES[p.weekday]}`;
const clock = (p: Pick<TimeParts, 'hour' | 'minute'>) => `${pad(p.hour)}:${pad(p.minute)}`;

export function eventTimeLabel(start: unknown, end: unknown, zone: string, allDay?: boolean): string {
  const s = readMoment(start);
  if (s === null) return '';
  const sp = partsIn(s, zone);
  if (allDay) return datePart(sp);
  const e = readMoment(end);
  if (e === null) return `${datePart(sp)} ${clock(sp)}`;
  const ep = partsIn(e, zone);
  const sameDay = ep.year === sp.year && ep.month === sp.month && ep.day === sp.day;
  return sameDay
    ? `${datePart(sp)} ${clock(sp)} – ${clock(ep)}`
    : `${datePart(sp)} ${clock(sp)} – ${ep.month}月${ep.day}日 ${clock(ep)}`;
}

export function dueTimeLabel(due: unknown, zone: string, allDay?: boolean): string {
  const ms = readMoment(due);
  if (ms === null) return '';
  const p = partsIn(ms, zone);
  return allDay ? `${datePart(p)} 之前` : `${datePart(p)} ${clock(p)} 前`;
}

export function relativeDayLabel(time: unknown, now: number, zone: string): string {
  const ms = readMoment(time);
  if (ms === null) return '';
  const n = dayDiff(partsIn(now, zone), partsIn(ms, zone));
  if (n === 0) return '今天';
  if (n === 1) return '明天';
  if (n === 2) return '后天';
  if (n === -1) return '昨天';
  return n > 2 ? `还有 ${n} 天` : `${-n} 天前`;
}

export function durationLabel(start: unknown, end: unknown): string {
  const s = readMoment(start);
  const e = readMoment(end);
  if (s === null || e === null) return '';
  const minutes = Math.round((e - s) / 60_000);
  if (minutes <= 0) return '';
  if (minutes < 60) return `${minutes} 分钟`;
  const hours = minutes / 60;
  return `${Number.isInteger(hours) ? hours : Math.round(hours * 10) / 10} 小时`;
}

/** A custom rule read leniently: only a finite numeric `every` makes it a rule. */
export function repeatLabel(repeat: unknown, custom?: Partial<RepeatCustom> | null): string {
  if (repeat === 'custom' && custom && typeof custom.every === 'number' && Number.isFinite(custom.every) && custom.every >= 1) {
    const n = custom.every;
    if (custom.unit === 'month') return `每 ${n} 个月`;
    if (custom.unit === 'week') {
      const days = (Array.isArray(custom.weekdays) ? custom.weekdays : []).filter(
        (d): d is number => typeof d === 'number' && Number.isInteger(d) && d >= 0 && d <= 6,
      );
      return `每 ${n} 周` + (days.length ? ' · ' + days.map((d) => WEEKDAY_NAMES[d]).join('、') : '');
    }
  }
  if (repeat === undefined || repeat === null || repeat === '') return REPEAT_WORDS.none;
  return REPEAT_WORDS[String(repeat)] ?? String(repeat);
}

export function leadLabel(minutes: unknown): string {
  if (typeof minutes !== 'number' || !Number.isFinite(minutes)) return '';
  return minutes === 0 ? '准时' : `提前 ${minutes} 分钟`;
}
