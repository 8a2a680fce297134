// The to-do trash: only to-dos go there, most recently deleted first.
import { dismissScope } from '../../shell/toast/toastStore';
import type { TodoRecord, TrashEntry } from '../schedule';
import { toast, toastWithUndo } from './notify';
import { commit, current, nowIso } from './state';
import { PURGE_TOAST_MS, purgedText, todoMissingLog, trashEmptiedText, trashedText } from './texts';

export const TRASH_SCOPE = 'trash';

export function deleteTodo(id: string, options: { silent?: boolean } = {}): void {
  const s = current();
  const todo = s.todos.find((t) => t.id === id);
  if (!todo) return;
  commit({ todos: s.todos.filter((t) => t.id !== id), trash: [{ ...todo, deletedAt: nowIso() }, ...s.trash] });
  if (options.silent) return;
  toastWithUndo(trashedText(todo.title), 'undo', () => restoreTodo(id), TRASH_SCOPE);
}

export function restoreTodo(id: string): void {
  const s = current();
  const entry = s.trash.find((t) => t.id === id);
  if (!entry) return;
  const { deletedAt: _gone, ...todo } = entry;
  // A live copy of the same id (sync may have brought it back meanwhile) gives way: one id, one record.
  commit({ trash: s.trash.filter((t) => t.id !== id), todos: [todo as TodoRecord, ...s.todos.filter((t) => t.id !== id)] });
}

export function purgeTodo(id: string): void {
  const entry = current().trash.find((t) => t.id === id);
  if (!entry) {
    console.warn(todoMissingLog('purgeTodo', id));
    return;
  }
  commit({ trash: current().trash.filter((t) => t.id !== id) });
  toast(purgedText(entry.title), 'check', PURGE_TOAST_MS);
}

export function emptyTrash(): void {
  const emptied = current().trash;
  if (emptied.length === 0) return;
  // The entries' own undo toasts would bring back what is no longer there.
  dismissScope(TRASH_SCOPE);
  commit({ trash: [] });
  toastWithUndo(trashEmptiedText(emptied.length), 'undo', () => {
    // To-dos trashed since the emptying stay (they are the newer ones, so first); an emptied entry
    // whose id is back in either list is not doubled.
    const s = current();
    const taken = new Set([...s.trash, ...s.todos].map((t) => t.id));
    const back: TrashEntry[] = emptied.filter((t) => !taken.has(t.id));
    commit({ trash: [...s.trash, ...back] });
  });
}
