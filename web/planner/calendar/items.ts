// What the calendar views put on a day, and what their gestures write: pure functions of the
// schedule, so the rules are tested by tables and the components only draw.
import { dayjs } from '../../shell/dates';
import {
  dayKey,
  localeWeekStart,
  occurrencesInRange,
  perEventsList,
  slotsOn,
  sortByDue,
  todoHasTime,
  type DateLike,
  type EventRecord,
  type Occurrence,
  type SlotRecord,
  type TodoRecord,
} from '../schedule';
import { endDayMark } from '../detail/detailTexts';
import { blockMinutes, clockShift, fitHourRange, joinHourRanges, type HourRange } from '../timeline/geometry';
import { dueDayKey, openTodoIndex, openTodosOn, overdueTimed, type OpenTodoIndex } from '../todoIndex';
import { isDenseRepeat } from '../timeline/tone';
import { layoutLanes, type Laned } from './lanes';
import { draftTime, type PendingDraft } from './chatDrafts';

const MIN = 60_000;

/** Minutes an item without an end is drawn long. */
export const DEFAULT_LENGTH_MIN = { event: 45, todo: 30, draft: 60 } as const;
/** No gesture leaves an item shorter than this. */
export const MIN_LENGTH_MIN = 15;

export type TimelineKind = 'event' | 'todo' | 'slot' | 'draft';

interface Base {
  key: string;
  start: number;
  end: number;
  /** The item has an end of its own (otherwise `end` is its default length). */
  hasEnd: boolean;
}
export type TimelineItem =
  | (Base & { kind: 'event'; occ: Occurrence })
  | (Base & { kind: 'todo'; todo: TodoRecord })
  | (Base & { kind: 'slot'; slot: SlotRecord })
  | (Base & { kind: 'draft'; draft: PendingDraft; at: string });

// Occurrences are kept per events list, so each one's key is read once for as long as it lives: a
// page back to a week, or a new hour height, reads no dates again.
const occurrenceKeys = new WeakMap<Occurrence, string>();

/** The block key of an occurrence: event id, ":" and its day key. */
export function occurrenceKey(o: Occurrence): string {
  let key = occurrenceKeys.get(o);
  if (key === undefined) occurrenceKeys.set(o, (key = o.event.id + ':' + dayKey(o.startAt)));
  return key;
}

function span(start: string, end: string | undefined, defaultMin: number): { start: number; end: number; hasEnd: boolean } {
  const s = Date.parse(start);
  const e = end ? Date.parse(end) : NaN;
  return e > s ? { start: s, end: e, hasEnd: true } : { start: s, end: s + defaultMin * MIN, hasEnd: false };
}

export interface DaySource {
  events: EventRecord[];
  /** To-dos to look through: the whole list, or only those due on the day. */
  todos: readonly TodoRecord[];
  slots: SlotRecord[];
  drafts: readonly PendingDraft[];
}

/** The open to-dos with a due day, by that day's key, in list order (shared by every view of the list). */
export function openTodosByDay(todos: readonly TodoRecord[]): ReadonlyMap<string, TodoRecord[]> {
  return openTodoIndex(todos).byDay;
}

/** The open to-dos with a time that are due on the day. */
export function timedTodosOn(todos: readonly TodoRecord[], day: DateLike): TodoRecord[] {
  const key = dayKey(day);
  return todos.filter((t) => !t.done && todoHasTime(t) && dueDayKey(t) === key);
}

export function draftsOn(drafts: readonly PendingDraft[], day: DateLike): { draft: PendingDraft; at: string }[] {
  const key = dayKey(day);
  const out: { draft: PendingDraft; at: string }[] = [];
  for (const d of drafts) {
    const at = draftTime(d.draft);
    if (at && dayjs(at).isValid() && dayKey(at) === key) out.push({ draft: d, at });
  }
  return out;
}

type EventItem = Extract<TimelineItem, { kind: 'event' }>;

// Kept per events list and day, apart from the ranges of occurrences, which the week and month views
// may push out: a tick of a to-do redoes only the to-do part.
const keptDayEvents = perEventsList<readonly EventItem[]>(16);

/** The day's timed occurrences as blocks, worked out once per events list and day. */
export function dayEventItems(events: EventRecord[], day: DateLike): readonly EventItem[] {
  return keptDayEvents(events, `${dayKey(day)}|${localeWeekStart()}`, () => {
    const out: EventItem[] = [];
    for (const occ of occurrencesInRange(events, day, 1).on(day)) {
      if (occ.event.allDay) continue;
      out.push({ kind: 'event', key: occurrenceKey(occ), occ, ...span(occ.startAt, occ.endAt, DEFAULT_LENGTH_MIN.event) });
    }
    return out;
  });
}

/** The day view's items: timed occurrences, open timed to-dos, slots and pending drafts of the day. */
export function dayItems(src: DaySource, day: DateLike): TimelineItem[] {
  const items: TimelineItem[] = [...dayEventItems(src.events, day)];
  for (const todo of timedTodosOn(src.todos, day))
    items.push({ kind: 'todo', key: 'todo:' + todo.id, todo, ...span(todo.dueAt!, todo.endAt, DEFAULT_LENGTH_MIN.todo) });
  for (const slot of slotsOn(src.slots, day))
    items.push({ kind: 'slot', key: 'slot:' + slot.id, slot, ...span(slot.startAt, slot.endAt, DEFAULT_LENGTH_MIN.todo) });
  for (const { draft, at } of draftsOn(src.drafts, day))
    items.push({ kind: 'draft', key: 'draft:' + draft.msgId, draft, at, ...span(at, draft.draft.endAt, DEFAULT_LENGTH_MIN.draft) });
  return items;
}

/** What the day view's hour range must hold: the items' spans, and now on today. */
export function dayFitEntries(items: readonly TimelineItem[], now: DateLike, isToday: boolean) {
  const out: ({ startAt: string; endAt?: string } | string)[] = [];
  for (const it of items) {
    if (it.kind === 'event') out.push({ startAt: it.occ.startAt, endAt: it.occ.endAt });
    else if (it.kind === 'todo') out.push({ startAt: it.todo.dueAt!, endAt: it.todo.endAt });
    else if (it.kind === 'slot') out.push({ startAt: it.slot.startAt, endAt: it.slot.endAt });
    else out.push({ startAt: it.at, endAt: it.draft.draft.endAt });
  }
  if (isToday) out.push(dayjs(now).toISOString());
  return out;
}

/** What the week's own days put into its hour range: every timed occurrence of the week, and now. */
export function weekFitEntries(occurrences: readonly Occurrence[], now: DateLike) {
  const out: ({ startAt: string; endAt?: string } | string)[] = occurrences
    .filter((o) => !o.event.allDay)
    .map((o) => ({ startAt: o.startAt, endAt: o.endAt }));
  out.push(dayjs(now).toISOString());
  return out;
}

const timedHours = new WeakMap<OpenTodoIndex, HourRange>();
/** Each to-do's own hours, read once for as long as the record lives (records are replaced, not edited). */
const todoHours = new WeakMap<TodoRecord, HourRange>();

function hoursOf(todo: TodoRecord): HourRange {
  let hours = todoHours.get(todo);
  if (!hours) {
    hours = fitHourRange([{ startAt: todo.dueAt, endAt: todo.endAt }]);
    todoHours.set(todo, hours);
  }
  return hours;
}

/**
 * The hours every open timed to-do needs, whatever its day: fitted once per list of to-dos, and from
 * each record's own fit, so a tick refits nothing but the to-do it replaced.
 */
export function openTimedHours(index: OpenTodoIndex): HourRange {
  let hours = timedHours.get(index);
  if (!hours) {
    hours = fitHourRange([]);
    for (const { todo } of index.timed) hours = joinHourRanges(hours, hoursOf(todo));
    timedHours.set(index, hours);
  }
  return hours;
}

/**
 * The week view's hours: every occurrence of the week, every open timed to-do whatever its day (so
 * paging keeps one grid while the to-dos stay), and now.
 */
export function weekHours(occurrences: readonly Occurrence[], index: OpenTodoIndex, now: DateLike): HourRange {
  return joinHourRanges(fitHourRange(weekFitEntries(occurrences, now)), openTimedHours(index));
}

/**
 * The start a moved block is written with. A one-off lands on its new day and time. A repeating
 * event keeps its first day and only changes its clock time: writing the dragged occurrence's date
 * into the series would move its start forward and lose every occurrence before it.
 */
export function movedStart(occ: Occurrence, dxDays: number, dyMin: number): string {
  const repeat = occ.event.repeat ?? 'none';
  if (repeat !== 'none') return clockShift(occ.event.startAt, 0, dyMin).toISOString();
  return clockShift(occ.startAt, dxDays, dyMin).toISOString();
}

/** The occurrence's own new time, which the move toast names. */
export function movedOccurrenceAt(occ: Occurrence, dxDays: number, dyMin: number): string {
  return clockShift(occ.startAt, dxDays, dyMin).toISOString();
}

/**
 * An item's start and end after one edge moved `dMin` minutes, never shorter than a quarter hour.
 * An item without an end counts `defaultMin` long.
 */
export function resizedRange(
  startAt: string,
  endAt: string | undefined,
  defaultMin: number,
  edge: 'start' | 'end',
  dMin: number,
): { startAt: string; endAt: string } {
  const s = Date.parse(startAt);
  const given = endAt ? Date.parse(endAt) : NaN;
  const e = given > s ? given : s + defaultMin * MIN;
  // The edge moves on the clock, as the grid under it is drawn; the length floor is real time.
  if (edge === 'end') return { startAt: new Date(s).toISOString(), endAt: new Date(Math.max(clockShift(e, 0, dMin).valueOf(), s + MIN_LENGTH_MIN * MIN)).toISOString() };
  return { startAt: new Date(Math.min(clockShift(s, 0, dMin).valueOf(), e - MIN_LENGTH_MIN * MIN)).toISOString(), endAt: new Date(e).toISOString() };
}

/** A block's times, "HH:mm – HH:mm", with the end's day marked as the detail marks it ("次日 01:00"). */
export function blockTimeText(start: DateLike, end: DateLike | null): string {
  if (typeof start === 'number' && (end === null || typeof end === 'number')) return blockTimeTextAt(start, end);
  if (end === null) return hhmm(start);
  return `${hhmm(start)} – ${endDayMark(dayjs(start), dayjs(end))}${hhmm(end)}`;
}

/** blockTimeText of epoch milliseconds: plain clock reads, the date library only for an end on a later day. */
function blockTimeTextAt(start: number, end: number | null): string {
  if (!Number.isFinite(start) || (end !== null && !Number.isFinite(end))) return blockTimeText(new Date(start), end === null ? null : new Date(end));
  if (end === null) return clockText(start);
  const s = new Date(start);
  const last = new Date(end - 1);
  const sameDay = s.getFullYear() === last.getFullYear() && s.getMonth() === last.getMonth() && s.getDate() === last.getDate();
  return `${clockText(start)} – ${sameDay ? '' : endDayMark(dayjs(start), dayjs(end))}${clockText(end)}`;
}

export const hhmm = (t: DateLike): string => dayjs(t).format('HH:mm');

/**
 * A day block's 7 px of padding, its 16 px title line and its 16 px time line 2 px below: a block
 * shorter than this shows title and time on one line, or the time line would be cut in half.
 */
export const DAY_BLOCK_TWO_LINES_H = 41;

/** Two 14 px lines and the block's 3 px of padding: below this a week block shows its title alone. */
export const WEEK_BLOCK_TWO_LINES_H = 31;

/** A week block's tooltip: the whole title, then its times (a short block shows neither in full). */
export function weekBlockTip(title: string, startAt: DateLike, endAt?: DateLike | null): string {
  return `${title} ${hhmm(startAt)}${endAt ? ' – ' + hhmm(endAt) : ''}`;
}

const pad2 = (n: number) => (n < 10 ? '0' : '') + n;
/** "HH:mm" of epoch milliseconds on the local clock, as hhmm reads it, without a date library. */
export function clockText(ms: number): string {
  const d = new Date(ms);
  return pad2(d.getHours()) + ':' + pad2(d.getMinutes());
}

/** The moment a block's time stands for, read as the date library reads it (NaN: none or not a time). */
function msOf(t: string | undefined): number {
  if (!t) return NaN;
  const d = dayjs(t);
  return d.isValid() ? d.valueOf() : NaN;
}

/** What a week block shows that depends on its record alone: its clock minutes, tooltip and start. */
export interface WeekFace {
  startMin: number;
  /** NaN when the item has no end of its own. */
  endMin: number;
  tip: string;
  /** The start as "HH:mm". */
  at: string;
}

// Occurrences are kept per events list and records are replaced, never edited, so a face is read
// once for as long as its occurrence or to-do lives: paging back to a week reads none again.
const faces = new WeakMap<object, WeekFace>();

function faceOf(record: object, title: string, startAt: string, endAt: string | undefined): WeekFace {
  let face = faces.get(record);
  if (!face) {
    const s = msOf(startAt);
    const e = msOf(endAt);
    const { startMin, endMin } = blockMinutes(s, e);
    const at = Number.isNaN(s) ? hhmm(startAt) : clockText(s);
    // The tooltip names an end whenever the record has one, as weekBlockTip does.
    face = { startMin, endMin, tip: `${title} ${at}${endAt ? ' – ' + (Number.isNaN(e) ? hhmm(endAt) : clockText(e)) : ''}`, at };
    faces.set(record, face);
  }
  return face;
}

export const occurrenceFace = (occ: Occurrence): WeekFace => faceOf(occ, occ.event.title, occ.startAt, occ.endAt);
export const todoFace = (todo: TodoRecord): WeekFace => faceOf(todo, todo.title, todo.dueAt!, todo.endAt);

/** Whether the event is marked done on the day with this key (isDoneOn without reading a date). */
export const doneOnKey = (event: Pick<EventRecord, 'doneOn'>, key: string): boolean => !!event.doneOn && event.doneOn.includes(key);

/**
 * What a block is keyed by inside one day's column: one occurrence per event and day, so a page to
 * another week or day finds the same series' block in the same column and keeps it.
 */
export const columnKey = (b: { kind: string; key: string; occ?: Occurrence }): string => (b.kind === 'event' && b.occ ? 'e:' + b.occ.event.id : b.key);

/** The toast after a resize. */
export const resizedText = (title: string, startAt: string, endAt: string): string =>
  `「${title}」改为 ${hhmm(startAt)} – ${hhmm(endAt)}`;

/** The week view's column under a horizontal position: 0…6 past the 28 px label column. */
export function weekColumnAt(clientX: number, boxLeft: number, boxWidth: number, labelW = 28): number {
  const inner = boxWidth - labelW;
  if (!(inner > 0)) return 0;
  const i = Math.floor(((clientX - boxLeft - labelW) / inner) * 7);
  return Math.max(0, Math.min(6, i));
}

/** At or under this inner width a week block is a sliver, and its lines give up their side room. */
export const WEEK_NARROW_W = 26;
/**
 * At or under this inner width a week block cannot show one 11 px character with a pixel either
 * side: it is drawn as a bare bar, its title left to its tooltip. A crowded week holds a thousand
 * such blocks, and laying out and painting text that is clipped to nothing was a third of its cost.
 */
export const WEEK_BARE_W = 12;

/**
 * The inner width of a week block in a column `colW` px wide, one of `lanes` side by side: the lane
 * area is the column less its 1 px left border and 2 px inset either side, a block is its share less
 * 2 px (laneStyle), and its inner width is that less its own side borders (`borders`). Worked out
 * from the column width rather than asked of each block, since a block that is a size container costs
 * the week a layout of its own. NaN while the column has not been laid out.
 */
function weekBlockInner(colW: number, lanes: number, borders: number): number {
  return colW > 0 ? (colW - 5) / Math.max(1, lanes) - 2 - borders : NaN;
}

/** Whether a week block is a sliver (see weekBlockInner for the arguments). */
export const weekBlockNarrow = (colW: number, lanes: number, borders: number): boolean => weekBlockInner(colW, lanes, borders) <= WEEK_NARROW_W;

/** Whether a week block is too narrow for any of its text (see weekBlockInner for the arguments). */
export const weekBlockBare = (colW: number, lanes: number, borders: number): boolean => weekBlockInner(colW, lanes, borders) <= WEEK_BARE_W;

// ---- Week view's untimed row ----

export type UntimedKind = 'overdue' | 'untimed' | 'allday';
export interface UntimedEntry {
  kind: UntimedKind;
  id: string;
  title: string;
  /** The day key an event entry opens on. */
  day: string;
}

/**
 * Up to one entry of each kind for a week day (the overdue one only on today) and how many of the
 * day's such entries are not shown.
 */
export function weekUntimed(
  index: OpenTodoIndex,
  dayOccurrences: readonly Occurrence[],
  day: DateLike,
  now: DateLike,
): { shown: UntimedEntry[]; more: number } {
  const key = dayKey(day);
  const overdue = key === dayKey(now) ? overdueTimed(index, dayjs(now).valueOf()) : [];
  const untimed = sortByDue(openTodosOn(index, key).filter((t) => t.allDay));
  const allDay = dayOccurrences.filter((o) => o.event.allDay);
  const shown: UntimedEntry[] = [];
  if (overdue[0]) shown.push({ kind: 'overdue', id: overdue[0].id, title: overdue[0].title, day: key });
  if (untimed[0]) shown.push({ kind: 'untimed', id: untimed[0].id, title: untimed[0].title, day: key });
  if (allDay[0]) shown.push({ kind: 'allday', id: allDay[0].event.id, title: allDay[0].event.title, day: key });
  return { shown, more: overdue.length + untimed.length + allDay.length - shown.length };
}

// ---- Month view's cell ----

export interface MonthCell {
  /** Occurrences of daily and weekday repeats, gathered into one bar. */
  dense: Occurrence[];
  chips: Occurrence[];
  todoChips: TodoRecord[];
  more: number;
}

export const MONTH_CHIPS = 2;

export function monthCell(dayOccurrences: readonly Occurrence[], todos: readonly TodoRecord[], day: DateLike): MonthCell {
  const key = dayKey(day);
  const dense = dayOccurrences.filter((o) => isDenseRepeat(o.event));
  const others = dayOccurrences.filter((o) => !isDenseRepeat(o.event));
  const dueTodos = sortByDue(todos.filter((t) => !t.done && t.dueAt && dueDayKey(t) === key));
  const chips = others.slice(0, MONTH_CHIPS);
  const todoChips = dueTodos.slice(0, Math.max(0, MONTH_CHIPS - chips.length));
  return { dense, chips, todoChips, more: others.length - chips.length + dueTodos.length - todoChips.length };
}

/** The dense bar's tooltip and its accessible label. */
export function denseBarText(dense: readonly Occurrence[]): { title: string; label: string } {
  const title = dense.map((o) => o.event.title).join(' · ');
  return { title, label: `${title}(${dense.length} 条重复日程)` };
}

export type WeekBlock =
  | { kind: 'event'; key: string; occ: Occurrence; start: number; end: number }
  | { kind: 'todo'; key: string; todo: TodoRecord; start: number; end: number };

/**
 * A week column's events and timed to-dos, laid side by side where they overlap as drawn: a short
 * item still takes its least height on screen (`minMinutes`), so it counts that long here, and no
 * block hides another's title or takes its clicks.
 */
export function weekColumnLanes(
  occurrences: readonly Occurrence[],
  todos: readonly TodoRecord[],
  minMinutes: { event: number; todo: number },
): Laned<WeekBlock>[] {
  const span = (s: number, end: string | undefined, defaultMin: number, least: number) => {
    const e = end ? Date.parse(end) : NaN;
    return { start: s, end: Math.max(e > s ? e : s + defaultMin * MIN, s + least * MIN) };
  };
  const blocks: WeekBlock[] = [
    ...occurrences.map((occ) => ({
      kind: 'event' as const,
      key: occurrenceKey(occ),
      occ,
      ...span(Date.parse(occ.startAt), occ.endAt, DEFAULT_LENGTH_MIN.event, minMinutes.event),
    })),
    ...todos.map((todo) => ({
      kind: 'todo' as const,
      key: 'todo:' + todo.id,
      todo,
      ...span(Date.parse(todo.dueAt!), todo.endAt, DEFAULT_LENGTH_MIN.todo, minMinutes.todo),
    })),
  ];
  return layoutLanes(blocks);
}
