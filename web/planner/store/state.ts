// The store's state and the one way every action changes it: install the new lists, then hand the
// whole state to the writer, so saves run in call order and each writes the state its action left.
import { get, writable } from 'svelte/store';
import { dayKey, type EventRecord, type SlotRecord, type TodoRecord, type TrashEntry } from '../schedule';
import { scheduleWriter, type ScheduleSnapshot } from './persist';
import { FLUSH_NOT_WRITTEN, todoMissingLog } from './texts';

export interface ScheduleLists {
  events: EventRecord[];
  todos: TodoRecord[];
  trash: TrashEntry[];
  slots: SlotRecord[];
}

export interface ScheduleState extends ScheduleLists {
  /** The day key the today screen shows. */
  anchor: string;
  view: string;
  hydrated: boolean;
}

export const scheduleState = writable<ScheduleState>({
  events: [],
  todos: [],
  trash: [],
  slots: [],
  anchor: dayKey(new Date()),
  view: 'list',
  hydrated: false,
});

export const current = (): ScheduleState => get(scheduleState);
export const nowIso = (): string => new Date().toISOString();

export function snapshot(): ScheduleSnapshot {
  const s = current();
  return { events: s.events, todos: s.todos, trash: s.trash, slots: s.slots, hydrated: s.hydrated };
}

/**
 * Queues a save of the current state; a failure is the writer's to report, the memory state stays.
 * It starts after the frame that shows the change: building 7 MB of to-dos and handing them to the
 * shell would otherwise hold that frame back, however few records the change encodes.
 */
export function persist(): void {
  scheduleWriter.runAfterFrame(snapshot()).catch(() => {});
}

/** Installs the changed lists (subscribers hear of it at once) and queues a save. */
export function commit(next: Partial<ScheduleLists>): void {
  scheduleState.update((s) => ({ ...s, ...next }));
  persist();
}

/** Changes view state that is never saved. */
export function setViewState(next: Partial<Pick<ScheduleState, 'anchor' | 'view'>>): void {
  scheduleState.update((s) => ({ ...s, ...next }));
}

/**
 * Saves the current state once every earlier save is done. Rejects when the save fails, and also when
 * it was refused (a read-only window or store): the caller must not take that for a written state.
 */
export async function flushSchedule(): Promise<void> {
  const written = await scheduleWriter.run(snapshot());
  if (!written) throw new Error(FLUSH_NOT_WRITTEN);
}

/** The record with the patch applied; a field given as undefined is removed. */
export function merged<T extends object>(record: T, patch: Partial<T>): T {
  const out = { ...record } as Record<string, unknown>;
  for (const [k, v] of Object.entries(patch)) {
    if (v === undefined) delete out[k];
    else out[k] = v;
  }
  return out as T;
}

export function replaceAt<T>(list: T[], index: number, item: T): T[] {
  const out = list.slice();
  out[index] = item;
  return out;
}

export type TodoPlace = { list: 'todos'; index: number; todo: TodoRecord } | { list: 'trash'; index: number; todo: TrashEntry };

/** A to-do in the live list, else in the trash; warns under the action's name when in neither. */
export function findTodo(action: string, id: string, s: ScheduleLists = current()): TodoPlace | null {
  const live = s.todos.findIndex((t) => t.id === id);
  if (live >= 0) return { list: 'todos', index: live, todo: s.todos[live] };
  const trashed = s.trash.findIndex((t) => t.id === id);
  if (trashed >= 0) return { list: 'trash', index: trashed, todo: s.trash[trashed] };
  console.warn(todoMissingLog(action, id));
  return null;
}

/** Applies the patch where the to-do lives; a trash entry keeps its deletion time. */
export function patchAt(place: TodoPlace, patch: Partial<TodoRecord>): void {
  const s = current();
  if (place.list === 'todos') {
    commit({ todos: replaceAt(s.todos, place.index, { ...merged(place.todo, patch), id: place.todo.id }) });
  } else {
    const entry = { ...merged(place.todo, patch), id: place.todo.id, deletedAt: place.todo.deletedAt } as TrashEntry;
    commit({ trash: replaceAt(s.trash, place.index, entry) });
  }
}
