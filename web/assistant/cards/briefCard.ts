// What the morning brief and evening review cards show, worked out from the schedule.
import { dayKey, isDoneOn, occurrencesInRange, type EventRecord, type Occurrence, type TodoRecord } from '../../planner/schedule';
import { openTodoIndex, overdueCount } from '../../planner/todoIndex';
import { dayjs } from '../../shell/dates';

export const STRIP_FROM = 6;
export const STRIP_HOURS = 18;
export const NO_END_MINUTES = 45;
export const MIN_BLOCK_PCT = 1.5;
export const STALE_TIMES = 3;

const hourOf = (t: dayjs.Dayjs) => t.hour() + t.minute() / 60;
const pos = (h: number) => ((h - STRIP_FROM) / STRIP_HOURS) * 100;

export interface StripBlock {
  left: number;
  width: number;
  done: boolean;
}

/** The occurrences as blocks on a 06–24 bar, in percent of its width; wholly outside ones are skipped. */
export function stripBlocks(occurrences: readonly Occurrence[], day: string | number): StripBlock[] {
  const start0 = dayjs(day).startOf('day');
  const out: StripBlock[] = [];
  for (const o of occurrences) {
    const s = dayjs(o.startAt);
    const e = o.endAt && dayjs(o.endAt).isAfter(s) ? dayjs(o.endAt) : s.add(NO_END_MINUTES, 'minute');
    // Hours from the day's midnight, so an end past midnight runs to the bar's end.
    const from = s.diff(start0, 'minute') / 60;
    const to = e.diff(start0, 'minute') / 60;
    const l = Math.max(0, pos(from));
    const r = Math.min(100, pos(to));
    if (r <= 0 || l >= 100 || r < l) continue;
    const width = Math.max(MIN_BLOCK_PCT, r - l);
    out.push({ left: Math.min(l, 100 - width), width, done: isDoneOn(o.event, start0) });
  }
  return out;
}

/** Where now stands on the bar, or null off it. */
export function nowMark(now: number): number | null {
  const p = pos(hourOf(dayjs(now)));
  return p >= 0 && p <= 100 ? p : null;
}

export interface MorningView {
  greeting: string;
  occurrences: Occurrence[];
  open: number;
  overdue: number;
}

// A brief card stays in the chat and is worked out again on every change of the schedule, a tick
// too. So it reads what the views keep: today's occurrences per events list, and the due times and
// done days once per record (the store hands over a new list on each change, but the same records).
export function morningView(nickname: string, events: EventRecord[], todos: TodoRecord[], now: number): MorningView {
  const day = dayjs(now).startOf('day');
  const occurrences = occurrencesInRange(events, day, 1).on(day);
  let open = 0;
  for (const t of todos) if (!t.done) open++;
  const tail = open ? `,另有待办 ${open} 条` : '';
  return {
    greeting: `早上好,${nickname || '你好'}。今天 ${occurrences.length} 件事${tail}:`,
    occurrences,
    open,
    overdue: overdueCount(openTodoIndex(todos), now),
  };
}

export interface ReviewInput {
  time: string;
  done: { id: string; title: string; at: string }[];
  undone: { id: string; title: string; due?: string; postponedTimes: number }[];
  postponed: boolean;
  stale?: { id: string; title: string; times: number };
  quotaNotice?: 'out' | 'near';
}

const hhmm = (iso: string) => dayjs(iso).format('HH:mm');

const doneDays = new WeakMap<TodoRecord, { src: string; key: string }>();

/** The day key a done to-do was done on, read once per record (and again only if its time differs). */
function doneDayKey(t: TodoRecord, doneAt: string): string {
  const hit = doneDays.get(t);
  if (hit && hit.src === doneAt) return hit.key;
  const key = dayKey(doneAt);
  doneDays.set(t, { src: doneAt, key });
  return key;
}

/** Today's done to-dos and the open ones due by today; the most postponed (3 times or more) one the user has not answered yet. */
export function reviewInput(
  todos: TodoRecord[],
  now: number,
  answered: ReadonlySet<string>,
  extra: { time?: string; postponed?: boolean; quotaNotice?: 'out' | 'near' } = {},
): ReviewInput {
  const today = dayKey(now);
  const end = dayjs(now).endOf('day').valueOf();
  const done: ReviewInput['done'] = [];
  for (const t of todos) if (t.done && t.doneAt && doneDayKey(t, t.doneAt) === today) done.push({ id: t.id, title: t.title, at: hhmm(t.doneAt) });
  const open = openTodoIndex(todos).dated.filter((d) => d.due <= end).map((d) => d.todo);
  const undone = open.map((t) => ({
    id: t.id,
    title: t.title,
    ...(t.allDay ? {} : { due: hhmm(t.dueAt!) }),
    postponedTimes: t.postponed?.length ?? 0,
  }));
  let stale: ReviewInput['stale'];
  for (const u of undone) {
    if (u.postponedTimes >= STALE_TIMES && !answered.has(u.id) && (!stale || u.postponedTimes > stale.times)) {
      stale = { id: u.id, title: u.title, times: u.postponedTimes };
    }
  }
  return { time: extra.time ?? '22:30', done, undone, postponed: !!extra.postponed, stale, quotaNotice: extra.quotaNotice };
}

export function reviewLine(r: Pick<ReviewInput, 'done' | 'undone'>): string {
  if (r.done.length + r.undone.length === 0) return '今天没有待办';
  if (r.undone.length === 0) return '全都做完了';
  return `还有 ${r.undone.length} 条没做完`;
}

export const postponeLabel = (n: number) => (n === 1 ? '顺延到明天' : `${n} 条都顺延到明天`);
