// To-do actions. Those that look a to-do up accept a trash entry too (it keeps its deletion time);
// an id in neither list is warned about and changes nothing.
import type { Dayjs } from 'dayjs';
import { dayjs } from '../../shell/dates';
import { measurePerf } from '../../shell/telemetry/perf';
import { BUCKET_LABEL, sortByOrder, todoBucketOf, type DateLike, type MoveTarget, type Postponement, type TodoRecord, type TodoStage } from '../schedule';
import { refuseTooLong } from './limits';
import { toastWithUndo } from './notify';
import { commit, current, findTodo, merged, nowIso, patchAt } from './state';
import { TIME_FORMAT, bucketText, doneText, postponedAllText, timeSetText, todoMissingLog } from './texts';
import { deleteTodo, restoreTodo } from './trash';

export const DEFAULT_POSTPONE_VIA = '手动';
export const POSTPONE_ALL_VIA = '晚间回顾一键顺延';
/** An undated to-do postponed lands on tomorrow evening. */
const UNDATED_POSTPONE_HOUR = 21;

export function updateTodo(id: string, patch: Partial<TodoRecord>): void {
  refuseTooLong(patch);
  const place = findTodo('updateTodo', id);
  if (place) patchAt(place, patch);
}

export function setTodoTime(id: string, at: DateLike): void {
  const place = findTodo('setItemTime', id);
  if (!place) return;
  const { todo } = place;
  const due = dayjs(at);
  const span = todo.dueAt && todo.endAt ? Date.parse(todo.endAt) - Date.parse(todo.dueAt) : null;
  const old = { dueAt: todo.dueAt, endAt: todo.endAt, allDay: todo.allDay };
  patchAt(place, { dueAt: due.toISOString(), endAt: span === null ? undefined : due.add(span, 'ms').toISOString(), allDay: false });
  toastWithUndo(timeSetText(todo.title, due.format(TIME_FORMAT)), 'check', () => updateTodo(id, old));
}

export function toggleTodo(id: string): void {
  const started = performance.now();
  const place = findTodo('toggleTodo', id);
  if (!place) return;
  const wasDone = place.todo.done;
  patchAt(place, wasDone ? { done: false, doneAt: undefined } : { done: true, doneAt: nowIso() });
  measurePerf('todo_toggle', started);
  if (wasDone) return;
  // Undo puts back the open to-do; un-ticked by hand meanwhile, there is nothing to put back.
  toastWithUndo(doneText(place.todo.title), 'check', () => {
    const undoStarted = performance.now();
    const now = findTodo('toggleTodo', id);
    if (!now?.todo.done) return;
    patchAt(now, { done: false, doneAt: undefined });
    measurePerf('todo_toggle', undoStarted);
  });
}

const BUCKET_VALUES: Record<string, { done: boolean; stage?: TodoStage }> = {
  done: { done: true },
  doing: { done: false, stage: 'doing' },
  waiting: { done: false, stage: 'waiting' },
};

export function setTodoBucket(id: string, bucket: MoveTarget): void {
  if (bucket === 'trash') return deleteTodo(id);
  const place = findTodo('setTodoBucket', id);
  if (!place) return;
  if (place.list === 'trash') restoreTodo(id);
  const { title, done, stage } = place.todo;
  // This path leaves doneAt alone: only ticking a to-do off stamps a completion time.
  const next = BUCKET_VALUES[bucket] ?? { done: false };
  updateTodo(id, { done: next.done, stage: next.stage });
  toastWithUndo(bucketText(title, BUCKET_LABEL[bucket] ?? BUCKET_LABEL.open), 'check', () => updateTodo(id, { done, stage }));
}

/** Tomorrow at the due time's hour and minute, or 21:00 for an undated to-do. */
function postponeTarget(todo: TodoRecord): Dayjs {
  const due = todo.dueAt ? dayjs(todo.dueAt) : null;
  return dayjs()
    .add(1, 'day')
    .hour(due ? due.hour() : UNDATED_POSTPONE_HOUR)
    .minute(due ? due.minute() : 0)
    .second(0)
    .millisecond(0);
}

/** The postponed record, or null when its due time is already at or past the target. */
function postponed(todo: TodoRecord, via: string): TodoRecord | null {
  const target = postponeTarget(todo);
  if (todo.dueAt && Date.parse(todo.dueAt) >= target.valueOf()) return null;
  const to = target.toISOString();
  const entry: Postponement = { from: todo.dueAt ?? to, to, at: nowIso(), via };
  return { ...todo, dueAt: to, postponed: [...(todo.postponed ?? []), entry] };
}

/** Answers whether the to-do moved. */
export function postponeTodo(id: string, via: string = DEFAULT_POSTPONE_VIA): boolean {
  const place = findTodo('postponeTodo', id);
  if (!place) return false;
  const next = postponed(place.todo, via);
  if (!next) return false;
  patchAt(place, { dueAt: next.dueAt, postponed: next.postponed });
  return true;
}

/** Postpones every open to-do due by the end of today; answers how many moved. */
export function postponeAllUndone(): number {
  const endOfToday = dayjs().endOf('day').valueOf();
  const before = new Map<string, Pick<TodoRecord, 'dueAt' | 'postponed'>>();
  const todos = current().todos.map((t) => {
    if (t.done || !t.dueAt || Date.parse(t.dueAt) > endOfToday) return t;
    const next = postponed(t, POSTPONE_ALL_VIA);
    if (!next || next.dueAt === t.dueAt) return t;
    before.set(t.id, { dueAt: t.dueAt, postponed: t.postponed });
    return next;
  });
  if (before.size === 0) return 0;
  commit({ todos });
  toastWithUndo(postponedAllText(before.size), 'undo', () => {
    const restored = current().todos.map((t) => (before.has(t.id) ? merged(t, before.get(t.id)!) : t));
    commit({ todos: restored });
  });
  return before.size;
}

/**
 * Moves the to-do before `beforeId` (or to the end) and numbers its bucket in the order the list shows
 * (rank, then due time): numbering in stored order instead would reshuffle every row the user did not touch.
 */
export function reorderTodo(id: string, beforeId?: string | null): void {
  if (id === beforeId) return;
  const s = current();
  const moving = s.todos.find((t) => t.id === id);
  if (!moving) return;
  const rest = s.todos.filter((t) => t.id !== id);
  const at = beforeId ? rest.findIndex((t) => t.id === beforeId) : -1;
  rest.splice(at < 0 ? rest.length : at, 0, moving);
  const bucket = todoBucketOf(moving);
  const shown = sortByOrder(rest.filter((t) => t.id !== id && todoBucketOf(t) === bucket));
  const place = beforeId ? shown.findIndex((t) => t.id === beforeId) : -1;
  shown.splice(place < 0 ? shown.length : place, 0, moving);
  const rank = new Map(shown.map((t, i) => [t.id, i]));
  commit({ todos: rest.map((t) => (rank.has(t.id) ? { ...t, manualRank: rank.get(t.id)! } : t)) });
}

export function clearManualOrder(bucket?: string): void {
  const todos = current().todos.map((t) =>
    'manualRank' in t && (!bucket || todoBucketOf(t) === bucket) ? merged(t, { manualRank: undefined }) : t,
  );
  commit({ todos });
}

/** Puts the record back at the front unless a live to-do already bears its id. */
export function restoreTodoExact(record: TodoRecord): void {
  const s = current();
  if (s.todos.some((t) => t.id === record.id)) return;
  commit({ todos: [record, ...s.todos] });
}

export function undoCreateTodo(id: string): TodoRecord | null {
  const s = current();
  const removed = s.todos.find((t) => t.id === id);
  if (!removed) {
    console.warn(todoMissingLog('undoCreateTodo', id));
    return null;
  }
  commit({ todos: s.todos.filter((t) => t.id !== id) });
  return removed;
}
