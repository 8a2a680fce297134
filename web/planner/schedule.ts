// Schedule records and the pure rules every screen, the reminder engine, the
// assistant, sync and export apply to them. Week arithmetic follows the
// locale's week start, which the preferences set through setWeekStart.
import type { Dayjs } from 'dayjs';
import { dayjs } from '../shell/dates';

export type DateLike = string | number | Date | Dayjs;

export type RepeatKind = 'none' | 'daily' | 'weekdays' | 'weekly' | 'monthly' | 'custom';
export type Priority = 'high' | 'mid' | 'low';
export type TodoStage = 'doing' | 'waiting';
export type TodoBucket = 'open' | 'waiting' | 'doing' | 'done';
export type MoveTarget = TodoBucket | 'trash';

export type RepeatUntil =
  | { kind: 'forever' }
  | { kind: 'date'; date: string }
  | { kind: 'count'; count: number };

export interface RepeatCustom {
  unit?: 'week' | 'month';
  every: number;
  weekdays: number[];
  monthDay?: number;
  until: RepeatUntil;
}

export interface ItemSource {
  kind: 'chat' | 'mini' | 'manual';
  text?: string;
  sessionId?: string;
  sessionTitle?: string;
  at: string;
}

export interface ActivityEntry {
  at: string;
  text: string;
}

export interface Subtask {
  id: string;
  title: string;
  done: boolean;
}

export type PostponeVia =
  | '手动'
  | '晚间回顾一键顺延'
  | '晚间回顾里改的'
  | '提醒里顺延的'
  | 'toast'
  | '详情里顺延'
  | '垃圾箱里顺延';

export interface Postponement {
  from: string;
  to: string;
  at: string;
  via: PostponeVia | string;
}

export interface EventRecord {
  id: string;
  title: string;
  startAt: string;
  endAt?: string;
  allDay?: boolean;
  location?: string;
  remindBeforeMin: number;
  repeat: RepeatKind;
  repeatCustom?: RepeatCustom;
  url?: string;
  note?: string;
  source?: ItemSource;
  activity: ActivityEntry[];
  doneOn?: string[];
  skippedOn?: string[];
  subtasks?: Subtask[];
  tags?: string[];
}

export interface TodoRecord {
  id: string;
  title: string;
  dueAt?: string;
  endAt?: string;
  allDay?: boolean;
  priority: Priority;
  done: boolean;
  doneAt?: string;
  stage?: TodoStage;
  note?: string;
  source?: ItemSource;
  activity: ActivityEntry[];
  subtasks?: Subtask[];
  tags?: string[];
  goalId?: string;
  manualRank?: number;
  postponed?: Postponement[];
}

export interface TrashEntry extends TodoRecord {
  deletedAt: string;
}

export interface SlotRecord {
  id: string;
  todoId: string;
  startAt: string;
  endAt: string;
  by: 'manual' | 'agent';
  done?: boolean;
}

export interface Occurrence {
  event: EventRecord;
  startAt: string;
  endAt?: string;
}

/** Stored events from before these fields existed are read with these values. */
export const DEFAULT_REMIND_BEFORE_MIN = 15;

export const BUCKET_LABEL: Record<MoveTarget, string> = {
  open: '收集箱',
  waiting: '等待中',
  doing: '进行中',
  done: '已完成',
  trash: '垃圾箱',
};

export const REPEAT_LABEL: Record<Exclude<RepeatKind, 'none'>, string> = {
  daily: '每天',
  weekdays: '工作日',
  weekly: '每周',
  monthly: '每月',
  custom: '自定义',
};

/** The first activity entry's text, by where the item came from. */
export function creationActivityText(source?: ItemSource): string {
  if (source?.kind === 'chat') return '由对话创建';
  if (source?.kind === 'mini') return '由迷你条创建';
  return '创建';
}

let leadGetter: () => number = () => DEFAULT_REMIND_BEFORE_MIN;

/** The default reminder lead in minutes; the reminders code installs the care settings' value. */
export function defaultLeadMinutes(): number {
  return leadGetter();
}

export function setDefaultLead(getter: () => number): void {
  leadGetter = getter;
}

export function dayKey(time: DateLike): string {
  return dayjs(time).format('YYYY-MM-DD');
}

function startOfDay(time: DateLike): Dayjs {
  return dayjs(time).startOf('day');
}

export function todoBucketOf(todo: Pick<TodoRecord, 'done' | 'stage'>): TodoBucket {
  if (todo.done) return 'done';
  if (todo.stage === 'doing' || todo.stage === 'waiting') return todo.stage;
  return 'open';
}

function priorityRank(p: unknown): number {
  if (p === 'high') return 0;
  if (p === 'low') return 2;
  return 1;
}

type Sortable = Pick<TodoRecord, 'dueAt' | 'priority' | 'manualRank'>;

export function byDue(a: Sortable, b: Sortable): number {
  if (!a.dueAt && !b.dueAt) return priorityRank(a.priority) - priorityRank(b.priority);
  if (!a.dueAt) return 1;
  if (!b.dueAt) return -1;
  const diff = Date.parse(a.dueAt) - Date.parse(b.dueAt);
  if (diff !== 0) return diff;
  return priorityRank(a.priority) - priorityRank(b.priority);
}

function hasRank(t: Sortable): t is Sortable & { manualRank: number } {
  return typeof t.manualRank === 'number';
}

export function byOrder(a: Sortable, b: Sortable): number {
  if (hasRank(a) && hasRank(b)) return a.manualRank - b.manualRank;
  if (hasRank(a)) return -1;
  if (hasRank(b)) return 1;
  return byDue(a, b);
}

/** A record's place in list order, read once per record: sorting then compares numbers, not texts. */
interface OrderKey {
  ranked: boolean;
  rank: number;
  hasDue: boolean;
  due: number;
  priority: number;
}

// Records are replaced, never changed in place, so a key stays right for as long as its record lives.
const orderKeys = new WeakMap<object, OrderKey>();

function orderKeyOf(t: Sortable): OrderKey {
  let k = orderKeys.get(t);
  if (!k) {
    k = {
      ranked: hasRank(t),
      rank: hasRank(t) ? t.manualRank : 0,
      hasDue: !!t.dueAt,
      due: t.dueAt ? Date.parse(t.dueAt) : 0,
      priority: priorityRank(t.priority),
    };
    orderKeys.set(t, k);
  }
  return k;
}

function compareDueKeys(a: OrderKey, b: OrderKey): number {
  if (!a.hasDue && !b.hasDue) return a.priority - b.priority;
  if (!a.hasDue) return 1;
  if (!b.hasDue) return -1;
  const diff = a.due - b.due;
  if (diff !== 0) return diff;
  return a.priority - b.priority;
}

function compareOrderKeys(a: OrderKey, b: OrderKey): number {
  if (a.ranked && b.ranked) return a.rank - b.rank;
  if (a.ranked) return -1;
  if (b.ranked) return 1;
  return compareDueKeys(a, b);
}

function sortByKeys<T extends Sortable>(items: readonly T[], compare: (a: OrderKey, b: OrderKey) => number): T[] {
  const keyed = items.map((t) => ({ t, k: orderKeyOf(t) }));
  keyed.sort((a, b) => compare(a.k, b.k));
  return keyed.map((x) => x.t);
}

/** A new array in `byOrder` order, each record's times parsed once rather than in every comparison. */
export function sortByOrder<T extends Sortable>(items: readonly T[]): T[] {
  return sortByKeys(items, compareOrderKeys);
}

/** A new array in `byDue` order, each record's times parsed once rather than in every comparison. */
export function sortByDue<T extends Sortable>(items: readonly T[]): T[] {
  return sortByKeys(items, compareDueKeys);
}

const WEEKDAY_CHAR = ['日', '一', '二', '三', '四', '五', '六'];

export function customRepeatLabel(rule: RepeatCustom | undefined, startAt: DateLike): string {
  if (!rule) return '自定义';
  const start = dayjs(startAt);
  const until = rule.until;
  let suffix = '';
  if (until?.kind === 'date') suffix = ' · 到 ' + dayjs(until.date).format('M月D日');
  else if (until?.kind === 'count') suffix = ' · 共 ' + until.count + ' 次';
  if (rule.unit === 'month') {
    const period = rule.every === 1 ? '每月' : '每 ' + rule.every + ' 个月';
    const day = rule.monthDay === -1 ? '最后一天' : ' ' + (rule.monthDay ?? start.date()) + ' 号';
    return period + '的' + day + suffix;
  }
  const weekdays = rule.weekdays?.length ? [...rule.weekdays].sort((x, y) => x - y) : [start.day()];
  const days = weekdays.map((d) => '周' + WEEKDAY_CHAR[d]).join('、');
  const period = rule.every === 1 ? '每周' : '每 ' + rule.every + ' 周';
  return period + '的' + days + suffix;
}

export function repeatLabelOf(event: Pick<EventRecord, 'repeat' | 'repeatCustom' | 'startAt'>): string {
  const repeat = event.repeat;
  if (!repeat || repeat === 'none') return '不重复';
  if (repeat === 'custom') return customRepeatLabel(event.repeatCustom, event.startAt);
  return REPEAT_LABEL[repeat] ?? '不重复';
}

export function stampTrash<T extends TodoRecord & { deletedAt?: string }>(
  entries: T[],
  nowMs: number,
): { trash: (T & { deletedAt: string })[]; dirty: boolean } {
  let dirty = false;
  const stamp = new Date(nowMs).toISOString();
  const trash = entries.map((e) => {
    if (e.deletedAt) return e as T & { deletedAt: string };
    dirty = true;
    return { ...e, deletedAt: stamp };
  });
  return { trash, dirty };
}

// Recurrence works on plain calendar numbers: a month view asks about thousands
// of event-days, and moment arithmetic there is the slow part.
interface CalDay {
  y: number;
  m: number; // 0-11
  d: number;
  /** Days since 1970-01-01 of this calendar date. */
  n: number;
  /** Weekday, 0 = Sunday. */
  wd: number;
}

const DAY_MS = 86_400_000;

function calOf(t: Dayjs): CalDay {
  const y = t.year();
  const m = t.month();
  const d = t.date();
  const n = Math.round(Date.UTC(y, m, d) / DAY_MS);
  return { y, m, d, n, wd: weekdayOf(n) };
}

/** Weekday of a day number; 1970-01-01 was a Thursday. */
function weekdayOf(n: number): number {
  return (((n + 4) % 7) + 7) % 7;
}

function daysIn(y: number, m: number): number {
  return new Date(Date.UTC(y, m + 1, 0)).getUTCDate();
}

/** Whether the year, month (1–12) and day name a real calendar day. */
export function isRealDay(year: number, month: number, day: number): boolean {
  return month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month - 1);
}

/** The locale's first weekday, as set from the preference `weekStart`. */
export function localeWeekStart(): number {
  return dayjs.Ls[dayjs.locale()]?.weekStart ?? 0;
}

function weekBegin(c: CalDay, weekStart: number): number {
  return c.n - ((c.wd - weekStart + 7) % 7);
}

// A stored interval of 0 or garbage would make the rules loop or divide by zero.
function everyOf(rule: RepeatCustom): number {
  const n = Math.floor(Number(rule.every));
  return n >= 1 ? n : 1;
}

function monthTarget(rule: RepeatCustom, start: CalDay, y: number, m: number): number {
  if (rule.monthDay === -1) return daysIn(y, m);
  return rule.monthDay ?? start.d;
}

function chosenWeekdays(rule: RepeatCustom, start: CalDay): number[] {
  return rule.weekdays?.length ? rule.weekdays : [start.wd];
}

function monthsBetween(a: CalDay, b: CalDay): number {
  return (b.y - a.y) * 12 + (b.m - a.m);
}

/** Whether the day fits the rule's pattern, before any end condition. */
function fitsPattern(rule: RepeatCustom, start: CalDay, day: CalDay, weekStart: number): boolean {
  const every = everyOf(rule);
  if (rule.unit === 'month') {
    if (day.d !== monthTarget(rule, start, day.y, day.m)) return false;
    return monthsBetween(start, day) % every === 0;
  }
  if (!chosenWeekdays(rule, start).includes(day.wd)) return false;
  return ((weekBegin(day, weekStart) - weekBegin(start, weekStart)) / 7) % every === 0;
}

/**
 * How many occurrences the rule has from its start through the given day,
 * ignoring any end condition. Drives both the count limit and occurrence numbers.
 */
function countThrough(rule: RepeatCustom, start: CalDay, day: CalDay, weekStart: number): number {
  const every = everyOf(rule);
  let count = 0;
  if (rule.unit === 'month') {
    const last = monthsBetween(start, day);
    for (let dist = 0; dist <= last; dist += every) {
      const y = start.y + Math.floor((start.m + dist) / 12);
      const m = (start.m + dist) % 12;
      const target = monthTarget(rule, start, y, m);
      if (target < 1 || target > daysIn(y, m)) continue;
      const n = Math.round(Date.UTC(y, m, target) / DAY_MS);
      if (n < start.n || n > day.n) continue;
      count++;
    }
    return count;
  }
  const weekdays = chosenWeekdays(rule, start);
  const first = weekBegin(start, weekStart);
  const lastIndex = (weekBegin(day, weekStart) - first) / 7;
  for (let w = 0; w <= lastIndex; w += every) {
    for (let i = 0; i < 7; i++) {
      const n = first + 7 * w + i;
      if (!weekdays.includes((weekStart + i) % 7)) continue;
      if (n < start.n) continue;
      if (n > day.n) return count;
      count++;
    }
  }
  return count;
}

function occursCustomCal(rule: RepeatCustom | undefined, s: CalDay, d: CalDay): boolean {
  if (!rule) return d.n === s.n;
  if (d.n < s.n) return false;
  const weekStart = localeWeekStart();
  if (!fitsPattern(rule, s, d, weekStart)) return false;
  const until = rule.until;
  if (until?.kind === 'date') return dayKeyOfCal(d) <= until.date;
  if (until?.kind === 'count') return countThrough(rule, s, d, weekStart) <= until.count;
  return true;
}

function dayKeyOfCal(c: CalDay): string {
  return `${c.y}-${String(c.m + 1).padStart(2, '0')}-${String(c.d).padStart(2, '0')}`;
}

export function occursCustom(rule: RepeatCustom | undefined, start: DateLike, day: DateLike): boolean {
  const s = dayjs(start);
  const d = dayjs(day);
  if (!s.isValid() || !d.isValid()) return false;
  return occursCustomCal(rule, calOf(s), calOf(d));
}

// Starts are parsed once per record and start text (moments are immutable, so
// sharing them is safe); a changed start is parsed again.
interface ParsedStart {
  start: Dayjs;
  cal: CalDay;
  hour: number;
  minute: number;
  ms: number;
}
const parsedStarts = new WeakMap<object, { src: unknown; p: ParsedStart | null }>();

function parseStart(event: Pick<EventRecord, 'startAt'>): ParsedStart | null {
  const src = event.startAt;
  const hit = parsedStarts.get(event);
  if (hit && hit.src === src) return hit.p;
  const start = typeof src === 'string' ? dayjs(src) : null;
  const p = start?.isValid()
    ? { start, cal: calOf(start), hour: start.hour(), minute: start.minute(), ms: start.valueOf() }
    : null;
  parsedStarts.set(event, { src, p });
  return p;
}

function occursOn(event: Pick<EventRecord, 'startAt' | 'repeat' | 'repeatCustom'>, d: CalDay): boolean {
  const p = parseStart(event);
  if (!p) return false;
  const repeat = event.repeat ?? 'none';
  if (repeat !== 'none' && d.n < p.cal.n) return false;
  switch (repeat) {
    case 'daily':
      return true;
    case 'weekdays':
      return d.wd >= 1 && d.wd <= 5;
    case 'weekly':
      return d.wd === p.cal.wd;
    case 'monthly':
      return d.d === p.cal.d;
    case 'custom':
      return occursCustomCal(event.repeatCustom, p.cal, d);
    default:
      return d.n === p.cal.n;
  }
}

export function occursOnDay(event: Pick<EventRecord, 'startAt' | 'repeat' | 'repeatCustom'>, day: DateLike): boolean {
  const d = dayjs(day);
  return d.isValid() && occursOn(event, calOf(d));
}

export function isDoneOn(event: Pick<EventRecord, 'doneOn'>, day: DateLike): boolean {
  return (event.doneOn ?? []).includes(dayKey(day));
}

export function isSkippedOn(event: Pick<EventRecord, 'skippedOn'>, day: DateLike): boolean {
  return (event.skippedOn ?? []).includes(dayKey(day));
}

export function occurrenceIndex(
  event: Pick<EventRecord, 'startAt' | 'repeat' | 'repeatCustom'>,
  day: DateLike,
): number {
  const repeat = event.repeat ?? 'none';
  if (repeat === 'none') return 1;
  const start = dayjs(event.startAt);
  const day0 = dayjs(day);
  if (!start.isValid() || !day0.isValid()) return 0;
  const s = calOf(start);
  const d = calOf(day0);
  if (d.n < s.n) return 0;
  const days = d.n - s.n;
  switch (repeat) {
    case 'daily':
      return days + 1;
    case 'weekly':
      return Math.floor(days / 7) + 1;
    case 'monthly':
      return monthsBetween(s, d) + 1;
    case 'weekdays': {
      const weeks = Math.floor(days / 7);
      let count = 5 * weeks;
      for (let n = s.n + 7 * weeks; n <= d.n; n++) {
        const wd = weekdayOf(n);
        if (wd >= 1 && wd <= 5) count++;
      }
      return count;
    }
    case 'custom':
      return event.repeatCustom ? countThrough(event.repeatCustom, s, d, localeWeekStart()) : 1;
    default:
      return 1;
  }
}

export function occurrencesOn(events: EventRecord[], day: DateLike): Occurrence[] {
  const day0 = dayjs(day);
  if (!day0.isValid()) return [];
  const d = calOf(day0);
  const key = dayKeyOfCal(d);
  const found: { o: Occurrence; at: number }[] = [];
  for (const event of events) {
    if (!occursOn(event, d) || event.skippedOn?.includes(key)) continue;
    const p = parseStart(event)!;
    const at = new Date(d.y, d.m, d.d, p.hour, p.minute).getTime();
    let endAt: string | undefined;
    if (event.endAt) {
      const span = Date.parse(event.endAt) - p.ms;
      if (span) endAt = new Date(at + span).toISOString();
    }
    found.push({ o: { event, startAt: new Date(at).toISOString(), endAt }, at });
  }
  // Array sort is stable, so ties keep the input order.
  return found.sort((a, b) => a.at - b.at).map((f) => f.o);
}

export function timedOn(events: EventRecord[], day: DateLike): Occurrence[] {
  return occurrencesOn(events, day).filter((o) => !o.event.allDay);
}

export function allDayOn(events: EventRecord[], day: DateLike): Occurrence[] {
  return occurrencesOn(events, day).filter((o) => o.event.allDay);
}

export function todoHasTime(todo: Pick<TodoRecord, 'dueAt' | 'allDay'>): boolean {
  return !!todo.dueAt && !todo.allDay;
}

export function isTodoOverdue(
  todo: Pick<TodoRecord, 'done' | 'dueAt' | 'allDay'>,
  now: DateLike = dayjs(),
): boolean {
  if (todo.done || !todo.dueAt) return false;
  const due = dayjs(todo.dueAt);
  if (todo.allDay) return due.isBefore(startOfDay(now));
  return due.isBefore(dayjs(now));
}

export function slotsOn(slots: SlotRecord[], day: DateLike): SlotRecord[] {
  const key = dayKey(day);
  return slots
    .filter((s) => dayKey(s.startAt) === key)
    .sort((a, b) => Date.parse(a.startAt) - Date.parse(b.startAt));
}

/** The first day of the week that contains the day, by the user's week start. */
export function weekStartOf(day: DateLike): Dayjs {
  return startOfDay(day).startOf('week');
}

/** The seven days of the day's week, from the user's week start. */
export function weekDays(day: DateLike): Dayjs[] {
  const first = weekStartOf(day);
  return Array.from({ length: 7 }, (_, i) => first.add(i, 'day'));
}

/** The 42 cells of a month view, from the week start on or before the 1st. */
export function monthGridDays(day: DateLike): Dayjs[] {
  const first = weekStartOf(startOfDay(day).startOf('month'));
  return Array.from({ length: 42 }, (_, i) => first.add(i, 'day'));
}

// ---- Occurrences of a whole range ----
// The calendar views ask for every shown day on every change. Expanding each event once over the
// range (instead of testing every event against every day) gives the same lists as occurrencesOn
// day by day, and the result is kept until the events list or the week start changes: the store
// replaces the list on every change and never edits it in place.

/** The occurrences of a run of consecutive days, each day's list as occurrencesOn gives it. */
export interface OccurrenceRange {
  /** Day key of the first day. */
  from: string;
  days: number;
  /** The day's occurrences; a day outside the range is worked out on its own. */
  on(day: DateLike): Occurrence[];
}

/** The days of a range as plain numbers, with the lookups the repeat kinds need. */
interface RangeDays {
  /** Day number of the first day. */
  lo: number;
  count: number;
  cals: CalDay[];
  keys: string[];
  /** Indices of the days falling on each day of the month (1-31), ascending. */
  byMonthDay: number[][];
  /** Indices of Monday to Friday, ascending. */
  workdays: number[];
}

function rangeDays(lo: number, count: number): RangeDays {
  const r: RangeDays = { lo, count, cals: [], keys: [], byMonthDay: Array.from({ length: 32 }, () => []), workdays: [] };
  for (let i = 0; i < count; i++) {
    const c = calOfDayNumber(lo + i);
    r.cals.push(c);
    r.keys.push(dayKeyOfCal(c));
    r.byMonthDay[c.d].push(i);
    if (c.wd >= 1 && c.wd <= 5) r.workdays.push(i);
  }
  return r;
}

/** Indices of the range's days on which the event occurs, ascending. */
function expandEvent(event: EventRecord, s: CalDay, r: RangeDays, weekStart: number, out: number[]): void {
  const repeat = event.repeat ?? 'none';
  const last = r.count - 1;
  if (repeat === 'none') {
    const i = s.n - r.lo;
    if (i >= 0 && i <= last) out.push(i);
    return;
  }
  const f = Math.max(0, s.n - r.lo);
  if (f > last) return;
  switch (repeat) {
    case 'daily':
      for (let i = f; i <= last; i++) out.push(i);
      return;
    case 'weekdays':
      for (const i of r.workdays) if (i >= f) out.push(i);
      return;
    case 'weekly':
      for (let i = f + ((s.wd - r.cals[f].wd + 7) % 7); i <= last; i += 7) out.push(i);
      return;
    case 'monthly':
      for (const i of r.byMonthDay[s.d]) if (i >= f) out.push(i);
      return;
    case 'custom':
      expandCustom(event.repeatCustom, s, f, r, weekStart, out);
      return;
    default:
      // An unknown kind is treated as not repeating, as occurrencesOn does.
      if (s.n - r.lo === f) out.push(f);
  }
}

/** The custom rule walked by month or week instead of day by day, then its end condition. */
function expandCustom(rule: RepeatCustom | undefined, s: CalDay, f: number, r: RangeDays, weekStart: number, out: number[]): void {
  if (!rule) {
    if (s.n - r.lo === f) out.push(f);
    return;
  }
  const last = r.count - 1;
  const every = everyOf(rule);
  const hits: number[] = [];
  if (rule.unit === 'month') {
    const a = r.cals[f];
    const b = r.cals[last];
    for (let y = a.y, m = a.m; y < b.y || (y === b.y && m <= b.m); m === 11 ? ((m = 0), y++) : m++) {
      if (((y - s.y) * 12 + (m - s.m)) % every !== 0) continue;
      const target = monthTarget(rule, s, y, m);
      if (!Number.isInteger(target) || target < 1 || target > daysIn(y, m)) continue;
      const i = Math.round(Date.UTC(y, m, target) / DAY_MS) - r.lo;
      if (i >= f && i <= last) hits.push(i);
    }
  } else {
    const weekdays = chosenWeekdays(rule, s);
    const home = weekBegin(s, weekStart);
    for (let wb = weekBegin(r.cals[f], weekStart); wb <= r.lo + last; wb += 7) {
      if (((wb - home) / 7) % every !== 0) continue;
      for (let k = 0; k < 7; k++) {
        const i = wb + k - r.lo;
        if (i >= f && i <= last && weekdays.includes(weekdayOf(wb + k))) hits.push(i);
      }
    }
  }
  const until = rule.until;
  // The count limit: occurrences before the range are counted once, the range's own one by one.
  let count = -1;
  for (const i of hits) {
    if (until?.kind === 'date') {
      if (r.keys[i] > until.date) return;
    } else if (until?.kind === 'count') {
      count = count < 0 ? countThrough(rule, s, r.cals[i], weekStart) : count + 1;
      if (count > until.count) return;
    }
    out.push(i);
  }
}

const calByNumber = new Map<number, CalDay>();

/** The calendar date of a day number (days since 1970-01-01). */
function calOfDayNumber(n: number): CalDay {
  let c = calByNumber.get(n);
  if (!c) {
    const t = new Date(n * DAY_MS);
    c = { y: t.getUTCFullYear(), m: t.getUTCMonth(), d: t.getUTCDate(), n, wd: weekdayOf(n) };
    if (calByNumber.size > 20_000) calByNumber.clear();
    calByNumber.set(n, c);
  }
  return c;
}

// ISO texts are what a range spends most on. Starts are on whole minutes and many events share a
// clock time, so one text is kept per minute after a local midnight: a row per day, fetched once
// per shown day and indexed by the minute (ends run up to a day past it).
const isoRows = new Map<number, string[]>();
const ROW_MINUTES = 2 * 24 * 60;

function isoRow(midnight: number): string[] {
  let row = isoRows.get(midnight);
  if (!row) {
    if (isoRows.size > 4_000) isoRows.clear();
    row = [];
    isoRows.set(midnight, row);
  }
  return row;
}

function isoAt(row: string[], midnight: number, t: number): string {
  const k = (t - midnight) / 60_000;
  if (Number.isInteger(k) && k >= 0 && k < ROW_MINUTES) return (row[k] ??= new Date(t).toISOString());
  return new Date(t).toISOString();
}

interface ClockOrder {
  parsed: (ParsedStart | null)[];
  /** Indices of the events with a start, by clock time, ties in list order. */
  order: Int32Array;
}
const keptClockOrder = perEventsList<ClockOrder>(1);

/**
 * Walking the events by their clock time (a stable counting sort, ties in list order) fills every
 * steady day's list already in the order occurrencesOn sorts it into. The order is worked out once
 * per events list, not again for every day paged to.
 */
const clockOrder = (events: EventRecord[]): ClockOrder =>
  keptClockOrder(events, '', () => {
    const parsed = events.map((e) => parseStart(e));
    const slots = new Int32Array(24 * 60 + 1);
    for (const p of parsed) if (p) slots[p.hour * 60 + p.minute + 1]++;
    for (let k = 1; k < slots.length; k++) slots[k] += slots[k - 1];
    const order = new Int32Array(slots[slots.length - 1]);
    parsed.forEach((p, j) => {
      if (p) order[slots[p.hour * 60 + p.minute]++] = j;
    });
    return { parsed, order };
  });

/** Expands every event once over `days` days from `from`; not cached (see occurrencesInRange). */
export function expandOccurrences(events: EventRecord[], from: DateLike, days: number): OccurrenceRange {
  const start = dayjs(from);
  const first = start.isValid() ? calOf(start) : null;
  const count = first ? Math.max(0, Math.floor(days)) : 0;
  const lo = first?.n ?? 0;
  const r = rangeDays(lo, count);
  const weekStart = localeWeekStart();
  const lists: Occurrence[][] = Array.from({ length: count }, () => []);
  const dayMs: number[] = [];
  const rows: string[][] = [];
  // Days whose clock is not moved (no daylight-saving change) place a start by plain arithmetic.
  // Where the clocks jump at midnight the day begins at 01:00 with the day's one offset, so a
  // steady day must also really begin at 00:00.
  const steady: boolean[] = [];
  for (const c of r.cals) {
    const midnight = new Date(c.y, c.m, c.d);
    dayMs.push(midnight.getTime());
    rows.push(isoRow(midnight.getTime()));
    const startsAtMidnight = midnight.getHours() === 0 && midnight.getMinutes() === 0;
    steady.push(startsAtMidnight && new Date(c.y, c.m, c.d, 23, 59).getTimezoneOffset() === midnight.getTimezoneOffset());
  }
  const { parsed, order } = clockOrder(events);
  const hits: number[] = [];
  for (const j of order) {
    const event = events[j];
    const p = parsed[j]!;
    hits.length = 0;
    expandEvent(event, p.cal, r, weekStart, hits);
    if (hits.length === 0) continue;
    const span = event.endAt ? Date.parse(event.endAt) - p.ms : 0;
    const clock = (p.hour * 60 + p.minute) * 60_000;
    for (const i of hits) {
      if (event.skippedOn?.includes(r.keys[i])) continue;
      let at: number;
      if (steady[i]) at = dayMs[i] + clock;
      else {
        const c = r.cals[i];
        at = new Date(c.y, c.m, c.d, p.hour, p.minute).getTime();
      }
      const row = rows[i];
      const base = dayMs[i];
      lists[i].push({ event, startAt: isoAt(row, base, at), endAt: span ? isoAt(row, base, at + span) : undefined });
    }
  }
  // A day with a clock change is sorted the long way: by start, ties in list order.
  let index: Map<EventRecord, number> | undefined;
  for (let i = 0; i < count; i++) {
    if (steady[i] || lists[i].length < 2) continue;
    index ??= new Map(events.map((e, j) => [e, j]));
    const pos = index;
    lists[i] = lists[i]
      .map((o) => ({ o, at: Date.parse(o.startAt), j: pos.get(o.event)! }))
      .sort((a, b) => a.at - b.at || a.j - b.j)
      .map((x) => x.o);
  }
  const fromKey = first ? dayKeyOfCal(first) : '';
  return {
    from: fromKey,
    days: count,
    on(day: DateLike): Occurrence[] {
      const d = dayjs(day);
      if (!d.isValid()) return [];
      const i = calOf(d).n - lo;
      return i >= 0 && i < count ? lists[i] : occurrencesOn(events, d);
    },
  };
}

/**
 * A memo of what is worked out from a list of events. The stores replace the list to change an event
 * and never edit it in place, so a value holds for as long as its list lives; of each list, the
 * newest `perList` keys are kept.
 */
export function perEventsList<T>(perList: number): (events: EventRecord[], key: string, make: () => T) => T {
  const lists = new WeakMap<EventRecord[], Map<string, T>>();
  return (events, key, make) => {
    let kept = lists.get(events);
    if (!kept) lists.set(events, (kept = new Map()));
    if (kept.has(key)) return kept.get(key)!;
    const value = make();
    if (kept.size >= perList) kept.delete(kept.keys().next().value!);
    kept.set(key, value);
    return value;
  };
}

const keptRanges = perEventsList<OccurrenceRange>(8);

/**
 * The occurrences of `days` days from `from`, computed once per events list, range and week start
 * and reused until the list changes.
 */
export function occurrencesInRange(events: EventRecord[], from: DateLike, days: number): OccurrenceRange {
  return keptRanges(events, `${dayKey(from)}|${Math.floor(days)}|${localeWeekStart()}`, () => expandOccurrences(events, from, days));
}
