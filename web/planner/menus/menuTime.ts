// The item menu's time state and its edits. `s` is the start (or due time), `e` the end; with
// `hasTime` false only the date counts. All times are ISO texts.
import type { Dayjs } from 'dayjs';
import { dayjs } from '../../shell/dates';
import { dayKey, todoHasTime, type EventRecord, type SlotRecord, type TodoRecord } from '../schedule';
import { atDayTime } from '../timeedit/parse';
import { todoTimeToastText } from '../timeedit/todoTime';

export type MenuTarget =
  | { kind: 'event'; id: string; day: string }
  | { kind: 'todo'; id: string }
  | { kind: 'slot'; id: string }
  | { kind: 'blank'; at: string }
  | { kind: 'picked' };

export interface MenuTime {
  s: string;
  e: string | null;
  hasTime: boolean;
  cleared: boolean;
}

export type MenuPop = 'date' | 'time' | 'endDate' | 'endTime' | null;

/** Minutes after the start offered for the end. */
export const END_TIME_STEPS = [15, 30, 45, 60, 90, 120, 180, 240];

const HOUR_MS = 3_600_000;
const iso = (d: Dayjs) => d.toISOString();
const isRepeating = (e: Pick<EventRecord, 'repeat'>) => !!e.repeat && e.repeat !== 'none';

export interface MenuLists {
  events: EventRecord[];
  todos: TodoRecord[];
  slots: SlotRecord[];
}

/** The menu's starting values for its target; an item that is gone starts from the current time. */
export function initialMenuTime(target: MenuTarget, lists: MenuLists, now: Dayjs = dayjs()): MenuTime {
  const fallback = { s: iso(now), e: null, hasTime: true, cleared: false };
  if (target.kind === 'event') {
    const ev = lists.events.find((x) => x.id === target.id);
    if (!ev) return fallback;
    const start = dayjs(ev.startAt);
    const s = isRepeating(ev) ? dayjs(target.day).hour(start.hour()).minute(start.minute()).second(0).millisecond(0) : start;
    const e = ev.endAt ? iso(s.add(Date.parse(ev.endAt) - start.valueOf(), 'ms')) : null;
    return { s: iso(s), e, hasTime: !ev.allDay, cleared: false };
  }
  if (target.kind === 'todo') {
    const td = lists.todos.find((x) => x.id === target.id);
    if (!td) return fallback;
    return { s: td.dueAt ? iso(dayjs(td.dueAt)) : iso(now), e: td.endAt ? iso(dayjs(td.endAt)) : null, hasTime: todoHasTime(td), cleared: false };
  }
  if (target.kind === 'blank') return { ...fallback, s: iso(dayjs(target.at)) };
  return fallback;
}

const span = (t: MenuTime) => (t.e ? Date.parse(t.e) - Date.parse(t.s) : 0);

function withStart(t: MenuTime, start: Dayjs): MenuTime {
  return { ...t, s: iso(start), e: t.e ? iso(start.add(span(t), 'ms')) : null, hasTime: true, cleared: false };
}

/** The start moves to the day, at its time (09:00 when it had none); the end keeps its length. */
export function setStartDate(t: MenuTime, day: string): MenuTime {
  const cur = dayjs(t.s);
  return withStart(t, atDayTime(day, t.hasTime ? cur.format('HH:mm') : '09:00'));
}

export function setStartTime(t: MenuTime, time: string): MenuTime {
  return withStart(t, atDayTime(dayKey(t.s), time));
}

/** The end on the start's day at that time, or the next day when that is not after the start. */
export function setEndTime(t: MenuTime, time: string): MenuTime {
  let end = atDayTime(dayKey(t.s), time);
  if (!end.isAfter(dayjs(t.s))) end = end.add(1, 'day');
  return { ...t, e: iso(end), hasTime: true, cleared: false };
}

/** The end moves to the day at its time, only when that is after the start. */
export function setEndDate(t: MenuTime, day: string): MenuTime {
  const end = atDayTime(day, dayjs(t.e ?? t.s).format('HH:mm'));
  if (!end.isAfter(dayjs(t.s))) return t;
  return { ...t, e: iso(end), hasTime: true, cleared: false };
}

export function setRange(t: MenuTime, range: boolean): MenuTime {
  return { ...t, e: range ? iso(dayjs(t.s).add(HOUR_MS, 'ms')) : null, hasTime: true, cleared: false };
}

export function clearMenuTime(t: MenuTime): MenuTime {
  return { ...t, e: null, hasTime: false, cleared: true };
}

const sameInstant = (a: string | null, b: string | null) => (a && b ? Date.parse(a) === Date.parse(b) : a === b);

/** Whether "确定" has anything to write. */
export function menuChanged(t: MenuTime, initial: MenuTime): boolean {
  return t.cleared || !sameInstant(t.s, initial.s) || !sameInstant(t.e, initial.e) || t.hasTime !== initial.hasTime;
}

export type EventTimePatch = Pick<EventRecord, 'startAt' | 'endAt' | 'allDay'>;
export type TodoTimePatch = Pick<TodoRecord, 'dueAt' | 'endAt' | 'allDay'>;

/** The written start: the start itself, or the start of its day when only the date counts. */
function writtenStart(t: MenuTime): Dayjs {
  return t.hasTime ? dayjs(t.s) : dayjs(t.s).startOf('day');
}

/**
 * What "确定" writes to an event. The menu of a repeating event shows one occurrence; writing that
 * occurrence's date into the series would drop every earlier occurrence, so the series keeps its own
 * start day (shifted only by as many days as the user moved the date) and takes the new time and length.
 */
export function eventPatch(ev: EventRecord, t: MenuTime, occurrenceDay: string): EventTimePatch {
  let start = writtenStart(t);
  if (isRepeating(ev)) {
    const moved = dayjs(dayKey(t.s)).diff(dayjs(occurrenceDay), 'day');
    const seriesDay = dayjs(dayKey(ev.startAt)).add(moved, 'day').format('YYYY-MM-DD');
    start = atDayTime(seriesDay, t.hasTime ? start.format('HH:mm') : '');
  }
  const endAt = t.e && t.hasTime ? iso(start.add(span(t), 'ms')) : undefined;
  return { startAt: iso(start), endAt, allDay: !t.hasTime };
}

/** What "确定" writes to one occurrence moved on its own: the edited start, end and all-day flag as they are. */
export function occurrencePatch(t: MenuTime): EventTimePatch {
  const start = writtenStart(t);
  return { startAt: iso(start), endAt: t.e && t.hasTime ? t.e : undefined, allDay: !t.hasTime };
}

export function todoPatch(t: MenuTime): TodoTimePatch {
  if (t.cleared) return { dueAt: undefined, endAt: undefined, allDay: undefined };
  return { dueAt: iso(writtenStart(t)), endAt: t.e && t.hasTime ? t.e : undefined, allDay: !t.hasTime };
}

/** The confirmation of an event's new time (what was saved; a series names its daily time). */
export function eventTimeToastText(title: string, p: EventTimePatch, repeating: boolean): string {
  const start = dayjs(p.startAt);
  if (p.allDay) return repeating ? `「${title}」改成每次全天` : `「${title}」改成 ${start.format('M月D日')} 全天`;
  const end = p.endAt ? dayjs(p.endAt) : null;
  if (repeating) return `「${title}」每次改到 ${start.format('HH:mm')}${end ? ' – ' + end.format('HH:mm') : ''}`;
  const endText = end ? ' – ' + end.format(end.isSame(start, 'day') ? 'HH:mm' : 'M月D日 HH:mm') : '';
  return `「${title}」定在 ${start.format('M月D日 HH:mm')}${endText}`;
}

export function todoMenuToastText(title: string, p: TodoTimePatch): string {
  return todoTimeToastText(title, p, false);
}

/** One row of the end-time list. */
export interface EndTimeRow {
  time: string;
  nextDay: boolean;
  length: string;
}

/** "45 分钟" under an hour; else hours, with one decimal only when not whole. */
export function lengthLabel(min: number): string {
  if (min < 60) return `${min} 分钟`;
  const h = Math.round((min / 60) * 10) / 10;
  return `${Number.isInteger(h) ? h : h.toFixed(1)} 小时`;
}

export function endTimeRows(start: string): EndTimeRow[] {
  const s = dayjs(start);
  return END_TIME_STEPS.map((step) => {
    const end = s.add(step, 'minute');
    return { time: end.format('HH:mm'), nextDay: !end.isSame(s, 'day'), length: lengthLabel(step) };
  });
}
