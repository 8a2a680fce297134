// Local ids and sync ids. Items made here have ids without a colon; towards the service they carry
// this device's id in front. Items from other devices keep their full sync id locally.
import type { SyncRecord, SyncStateView } from './model';

export function toSyncId(device: string, id: string): string {
  return id.includes(':') ? id : `${device}:${id}`;
}

export function toLocalId(device: string, id: string): string {
  const own = `${device}:`;
  return id.startsWith(own) ? id.slice(own.length) : id;
}

export interface ReminderIdParts {
  prefix: string;
  ref: string;
  date: string;
}

/** "ev:<ref>:YYYY-MM-DD" and "td:…": split at the first and the last colon (the ref may hold one). */
export function parseReminderId(id: string): ReminderIdParts | null {
  const first = id.indexOf(':');
  const last = id.lastIndexOf(':');
  if (first < 0 || last <= first) return null;
  return { prefix: id.slice(0, first), ref: id.slice(first + 1, last), date: id.slice(last + 1) };
}

const text = (v: unknown): v is string => typeof v === 'string';

/**
 * The state with every id and id reference passed through `map`. With `cache` (one per `map`), a
 * record seen before answers the same mapped object, so a caller can tell unchanged records by identity.
 */
export type IdCache = Pick<WeakMap<SyncRecord, SyncRecord>, 'get' | 'set'>;

export function mapSyncIds(state: SyncStateView, map: (id: string) => string, cache?: IdCache): SyncStateView {
  const each = (f: (r: SyncRecord) => SyncRecord) => (list: SyncRecord[]) =>
    list.map((r) => {
      if (!cache) return f(r);
      let out = cache.get(r);
      if (!out) cache.set(r, (out = f(r)));
      return out;
    });
  const ids = each((r) => ({ ...r, id: map(r.id) }));
  const withTodo = each((r) => ({ ...r, id: map(r.id), ...(text(r.todoId) ? { todoId: map(r.todoId) } : {}) }));
  const todos = each((r) => ({ ...r, id: map(r.id), ...(text(r.goalId) ? { goalId: map(r.goalId) } : {}) }));
  const goals = each((r) => ({
    ...r,
    id: map(r.id),
    ...(Array.isArray(r.habitIds) ? { habitIds: r.habitIds.map((h) => (text(h) ? map(h) : h)) } : {}),
  }));
  const reminders = each((r) => {
    const parts = parseReminderId(r.id);
    return {
      ...r,
      id: parts ? `${parts.prefix}:${map(parts.ref)}:${parts.date}` : r.id,
      ...(text(r.refId) ? { refId: map(r.refId) } : {}),
    };
  });
  return {
    events: ids(state.events),
    todos: todos(state.todos),
    trash: todos(state.trash),
    slots: withTodo(state.slots),
    facts: ids(state.facts),
    reminders: reminders(state.reminders),
    goals: goals(state.goals),
    goalTrash: goals(state.goalTrash),
    habits: ids(state.habits),
    habitTrash: ids(state.habitTrash),
    focus: withTodo(state.focus),
    prefs: state.prefs,
  };
}
