// Subtasks of an event or a live to-do.
import type { EventRecord, Subtask, TodoRecord } from '../schedule';
import { nextId } from './ids';
import { toastWithUndo } from './notify';
import { commit, current, replaceAt } from './state';
import { subtaskRemovedText, todoMissingLog } from './texts';

export type SubtaskOwner = 'event' | 'todo';
export const SUBTASK_TITLE_MAX = 200;

type Owner = EventRecord | TodoRecord;

function findOwner(kind: SubtaskOwner, id: string, action: string): Owner | null {
  const s = current();
  const owner = kind === 'event' ? s.events.find((e) => e.id === id) : s.todos.find((t) => t.id === id);
  // A to-do found nowhere is warned about; one in the trash has no editable subtasks.
  if (!owner && kind === 'todo' && !s.trash.some((t) => t.id === id)) console.warn(todoMissingLog(action, id));
  return owner ?? null;
}

function setSubtasks(kind: SubtaskOwner, id: string, subtasks: Subtask[]): void {
  const s = current();
  if (kind === 'event') {
    const i = s.events.findIndex((e) => e.id === id);
    if (i >= 0) commit({ events: replaceAt(s.events, i, { ...s.events[i], subtasks }) });
  } else {
    const i = s.todos.findIndex((t) => t.id === id);
    if (i >= 0) commit({ todos: replaceAt(s.todos, i, { ...s.todos[i], subtasks }) });
  }
}

/** Answers the new subtask's id, or null when nothing was added. */
export function addSubtask(kind: SubtaskOwner, id: string, title: string): string | null {
  const text = title.trim();
  if (!text) return null;
  const owner = findOwner(kind, id, 'addSubtask');
  if (!owner) return null;
  const sub: Subtask = { id: nextId(current()), title: [...text].slice(0, SUBTASK_TITLE_MAX).join(''), done: false };
  setSubtasks(kind, id, [...(owner.subtasks ?? []), sub]);
  return sub.id;
}

export function toggleSubtask(kind: SubtaskOwner, id: string, subtaskId: string): void {
  const owner = findOwner(kind, id, 'toggleSubtask');
  const list = owner?.subtasks ?? [];
  if (!list.some((t) => t.id === subtaskId)) return;
  setSubtasks(kind, id, list.map((t) => (t.id === subtaskId ? { ...t, done: !t.done } : t)));
}

export function removeSubtask(kind: SubtaskOwner, id: string, subtaskId: string): void {
  const owner = findOwner(kind, id, 'removeSubtask');
  const list = owner?.subtasks ?? [];
  const at = list.findIndex((t) => t.id === subtaskId);
  if (at < 0) return;
  const removed = list[at];
  setSubtasks(kind, id, list.filter((t) => t.id !== subtaskId));
  toastWithUndo(subtaskRemovedText(removed.title), 'undo', () => {
    const now = findOwner(kind, id, 'removeSubtask');
    if (!now) return;
    const subs = now.subtasks ?? [];
    if (subs.some((t) => t.id === subtaskId)) return;
    setSubtasks(kind, id, [...subs.slice(0, at), removed, ...subs.slice(at)]);
  });
}
