// The open to-dos as the calendar's views and the untimed strip look them up: by due day, and the
// timed ones by due time. A view then pays for the days it shows, not for every to-do of every day:
// the index is built once per list of to-dos (the store replaces the list on every change and never
// edits it in place) and each record's day and time are read once for as long as the record lives.
import { dayjs } from '../shell/dates';
import { dayKey, sortByDue, todoHasTime, type TodoRecord } from './schedule';

/** An open to-do with its due time as epoch ms (NaN for a time that cannot be read). */
export interface DatedTodo {
  todo: TodoRecord;
  due: number;
}

export interface OpenTodoIndex {
  /** The open to-dos with a due day, by that day's key, in stored order. */
  byDay: ReadonlyMap<string, TodoRecord[]>;
  /** The open to-dos with a due day, in stored order. */
  dated: readonly DatedTodo[];
  /** The open to-dos with a time, in `byDue` order. */
  timed: readonly DatedTodo[];
}

interface Due {
  src: string;
  key: string;
  ms: number;
}
const dues = new WeakMap<TodoRecord, Due>();

/** A dated to-do's due day key and time, read once per record (and again only if its due text differs). */
function dueOf(t: TodoRecord): Due {
  const src = t.dueAt ?? '';
  const hit = dues.get(t);
  if (hit && hit.src === src) return hit;
  const d = dayjs(src);
  const due = { src, key: dayKey(d), ms: d.valueOf() };
  dues.set(t, due);
  return due;
}

/** The day key of a dated to-do's due time. */
export const dueDayKey = (t: TodoRecord): string => dueOf(t).key;

function build(todos: readonly TodoRecord[]): OpenTodoIndex {
  const byDay = new Map<string, TodoRecord[]>();
  const dated: DatedTodo[] = [];
  const timed: TodoRecord[] = [];
  for (const t of todos) {
    if (t.done || !t.dueAt) continue;
    const due = dueOf(t);
    dated.push({ todo: t, due: due.ms });
    const list = byDay.get(due.key);
    if (list) list.push(t);
    else byDay.set(due.key, [t]);
    if (todoHasTime(t)) timed.push(t);
  }
  return { byDay, dated, timed: sortByDue(timed).map((t) => ({ todo: t, due: dueOf(t).ms })) };
}

let last: { todos: readonly TodoRecord[]; index: OpenTodoIndex } | null = null;

/** The index of a list of to-dos; every view asking about the same list gets the same one. */
export function openTodoIndex(todos: readonly TodoRecord[]): OpenTodoIndex {
  if (last?.todos !== todos) last = { todos, index: build(todos) };
  return last.index;
}

/** The open to-dos due on the day, in stored order. */
export const openTodosOn = (index: OpenTodoIndex, day: string): readonly TodoRecord[] => index.byDay.get(day) ?? [];

/**
 * How many open to-dos are overdue at `now`, counted as `isTodoOverdue` counts them (an all-day one
 * once its day has passed, a timed one once its time has), from the times the index has read.
 */
export function overdueCount(index: OpenTodoIndex, now: number): number {
  const today = dayjs(now).startOf('day').valueOf();
  let n = 0;
  for (const d of index.dated) if (d.due < (d.todo.allDay ? today : now)) n++;
  return n;
}

/** The open timed to-dos whose due time has passed, in `byDue` order. */
export function overdueTimed(index: OpenTodoIndex, now: number): TodoRecord[] {
  const out: TodoRecord[] = [];
  for (const d of index.timed) if (d.due < now) out.push(d.todo);
  return out;
}
