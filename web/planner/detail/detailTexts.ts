// The detail panel's words and times: pure functions of the record, the day and the clock.
import type { Dayjs } from 'dayjs';
import { dayjs } from '../../shell/dates';
import { ITEM_TEXT_MAX } from '../draft';
import { isDoneOn, todoHasTime, type EventRecord, type TodoRecord } from '../schedule';

const MIN = 60_000;
const HOUR = 60 * MIN;

export const NOTE_MAX_CHARS = ITEM_TEXT_MAX.note;
/** The counter shows from this many characters on (200 below the limit). */
export const NOTE_COUNTER_FROM = 1800;
export const NOTE_SAVE_MS = 600;
export const NOTE_PREVIEW_MS = 200;

export const LEAD_CHOICES = [0, 5, 10, 15, 30, 60];
export const leadLabel = (min: number) => (min === 0 ? '准时提醒' : `提前 ${min} 分钟`);
export const leadToastText = (title: string, min: number) =>
  min === 0 ? `「${title}」改为准时提醒` : `「${title}」改为提前 ${min} 分钟提醒`;
export const repeatToastText = (title: string, label: string) => `「${title}」改为${label}`;

export type ChipTone = 'gray' | 'accent' | 'warn' | 'success';
export interface Chip {
  text: string;
  tone: ChipTone;
}

/** The occurrence of the event on the day: that day at the event's start time, and its end at the same distance. */
export interface OccurrenceTimes {
  start: Dayjs;
  end: Dayjs | null;
}

export function occurrenceOn(event: Pick<EventRecord, 'startAt' | 'endAt'>, day: Dayjs): OccurrenceTimes {
  const s = dayjs(event.startAt);
  const start = day.startOf('day').hour(s.hour()).minute(s.minute()).second(0).millisecond(0);
  const span = event.endAt ? Date.parse(event.endAt) - Date.parse(event.startAt) : 0;
  return { start, end: event.endAt ? start.add(span, 'ms') : null };
}

/** "今天", else the day as "M月D日 ddd". */
export function detailDay(day: Dayjs, now: Dayjs): string {
  return day.isSame(now, 'day') ? '今天' : day.format('M月D日 ddd');
}

/** Whole minutes below an hour; hours from 60 on, with one decimal unless whole. */
export function lengthText(minutes: number): string {
  if (minutes < 60) return `${minutes} 分钟`;
  const hours = minutes / 60;
  return Number.isInteger(hours) ? `${hours} 小时` : `${Number(hours.toFixed(1))} 小时`;
}

/** An end on a later day than the start says so: "次日 " the day after, else its own day. */
export function endDayMark(start: Dayjs, end: Dayjs): string {
  // An end at the next midnight still closes the start's own day.
  const days = end.subtract(1, 'ms').startOf('day').diff(start.startOf('day'), 'day');
  if (days <= 0) return '';
  return days === 1 ? '次日 ' : `${end.format('M月D日')} `;
}

export function eventTimeLine(event: EventRecord, occ: OccurrenceTimes, now: Dayjs): string {
  const day = detailDay(occ.start, now);
  if (event.allDay) return `${day} · 全天`;
  let line = `${day} ${occ.start.format('HH:mm')}`;
  if (occ.end) {
    const minutes = Math.round(occ.end.diff(occ.start) / MIN);
    line += ` – ${endDayMark(occ.start, occ.end)}${occ.end.format('HH:mm')} · ${lengthText(minutes)}`;
  }
  return line;
}

export function eventChips(event: EventRecord, occ: OccurrenceTimes, dayKey: string, now: Dayjs): Chip[] {
  const t = now.valueOf();
  const running = !!occ.end && t >= occ.start.valueOf() && t < occ.end.valueOf();
  let state: Chip;
  if (isDoneOn(event, dayKey)) state = { text: '已完成', tone: 'success' };
  else if (running) state = { text: '进行中', tone: 'accent' };
  else if (event.allDay) state = { text: '全天', tone: 'gray' };
  else if (occ.start.valueOf() < t) state = { text: '已结束', tone: 'gray' };
  else state = { text: '未开始', tone: 'gray' };
  const chips = [state, ...(event.tags ?? []).map((tag): Chip => ({ text: tag, tone: 'gray' }))];
  if (running && state.text === '进行中') {
    chips.push({ text: `还剩 ${Math.max(1, Math.floor((occ.end!.valueOf() - t) / MIN))} 分钟`, tone: 'accent' });
  }
  return chips;
}

/** Not done, due before now, and the to-do has a time. */
export function todoOverdue(todo: TodoRecord, now: Dayjs): boolean {
  return !todo.done && !!todo.dueAt && todoHasTime(todo) && Date.parse(todo.dueAt) < now.valueOf();
}

export function todoChips(todo: TodoRecord, now: Dayjs): Chip[] {
  const overdue = todoOverdue(todo, now);
  const chips: Chip[] = [
    todo.done ? { text: '已完成', tone: 'success' } : overdue ? { text: '逾期', tone: 'warn' } : { text: '待办', tone: 'gray' },
  ];
  if (todo.priority === 'high') chips.push({ text: '高优先级', tone: 'warn' });
  if (!todo.done && todo.dueAt && todoHasTime(todo) && !overdue) {
    const hours = Math.max(1, Math.floor((Date.parse(todo.dueAt) - now.valueOf()) / HOUR));
    chips.push({ text: `还有 ${hours} 小时`, tone: 'accent' });
  }
  return chips;
}

export function todoTimeLine(todo: TodoRecord, now: Dayjs): string {
  if (!todo.dueAt) return '未分配';
  const due = dayjs(todo.dueAt);
  const day = detailDay(due, now);
  if (!todoHasTime(todo)) return `${day} · 没定时刻`;
  if (todo.endAt) return `${day} ${due.format('HH:mm')} – ${dayjs(todo.endAt).format('HH:mm')}`;
  return `${day} ${due.format('HH:mm')} 前`;
}

export interface ReminderLike {
  id: string;
  state: string;
  fireAt: number;
  firedAt?: number;
}

/** The right side of the reminder row: when it was sent, or when it will fire; nothing without a lead. */
export function reminderStatus(
  eventId: string,
  dayKey: string,
  lead: number,
  occStart: Dayjs,
  items: ReminderLike[],
): { text: string; sent: boolean } | null {
  if (!(lead > 0)) return null;
  const item = items.find((it) => it.id === `ev:${eventId}:${dayKey}`);
  if (item && (item.state === 'fired' || item.state === 'done')) {
    return { text: `${dayjs(item.firedAt ?? item.fireAt).format('HH:mm')} 已发送`, sent: true };
  }
  return { text: `${occStart.subtract(lead, 'minute').format('HH:mm')} 触发`, sent: false };
}

export const activityTime = (iso: string) => dayjs(iso).format('M月D日 HH:mm');

/** Only http and https links leave the app, whatever a stored record says. */
export function safeWebUrl(text: string | undefined): string | null {
  if (!text) return null;
  try {
    const url = new URL(text.trim());
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

export const purgeConfirmText = (title: string) => `把「${title}」从垃圾箱里删掉 —— 这一步不能撤销,应用里就找不回来了。`;
export const titleChangedText = (title: string) => `标题改成「${title}」`;
export const TITLE_RESTORED_TEXT = '标题不能为空,已还原';
export const GONE_TEXT = '这条已经不在了';

/** The note's counter: nothing up to 1800 characters; the length, and over the limit the unsaved excess. */
export function noteCounter(text: string): { count: string; excess: string | null } | null {
  const n = text.length;
  if (n <= NOTE_COUNTER_FROM) return null;
  const count = `${n.toLocaleString('en-US')} / ${NOTE_MAX_CHARS.toLocaleString('en-US')}`;
  return { count, excess: n > NOTE_MAX_CHARS ? `超出 ${n - NOTE_MAX_CHARS} 字 · 这些字还没保存` : null };
}

/** What a note saves as: trimmed, and no note when empty. */
export const normalizeNote = (text: string): string | undefined => text.trim() || undefined;
