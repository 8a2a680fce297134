// The planner's selection: the item whose detail is shown and the set of picked to-dos.
import { get, writable } from 'svelte/store';

export interface Selection {
  kind: 'event' | 'todo';
  id: string;
  /** The occurrence's day key of an event. */
  day?: string;
}

export interface PicksState {
  /** Picked to-do ids, in picking order. */
  picked: string[];
  cursor: string | null;
  anchor: string | null;
  sel: Selection | null;
}

export type CursorMode = 'plain' | 'ctrl';

const EMPTY: PicksState = { picked: [], cursor: null, anchor: null, sel: null };
const state = writable<PicksState>(EMPTY);

/** The part of `order` from a to b inclusive, in list order; [b] when either is not in the order. */
export function rangeSlice(order: string[], a: string | null | undefined, b: string): string[] {
  const i = a == null ? -1 : order.indexOf(a);
  const j = order.indexOf(b);
  if (i < 0 || j < 0) return [b];
  return order.slice(Math.min(i, j), Math.max(i, j) + 1);
}

/** Exactly one picked to-do is the selected item; any other count selects nothing. */
const selFor = (picked: string[]): Selection | null => (picked.length === 1 ? { kind: 'todo', id: picked[0] } : null);

function selectOne(target: Selection | null): void {
  if (target?.kind === 'todo') state.set({ picked: [target.id], cursor: target.id, anchor: target.id, sel: target });
  else state.set({ picked: [], cursor: null, anchor: null, sel: target });
}

function toggle(id: string): void {
  state.update((s) => {
    const picked = s.picked.includes(id) ? s.picked.filter((p) => p !== id) : [...s.picked, id];
    return { picked, cursor: id, anchor: id, sel: selFor(picked) };
  });
}

function rangeTo(order: string[], id: string): void {
  state.update((s) => {
    const anchor = s.anchor ?? s.cursor ?? id;
    const picked = rangeSlice(order, anchor, id);
    return { picked, cursor: id, anchor, sel: selFor(picked) };
  });
}

function moveCursor(id: string, mode: CursorMode): void {
  if (mode === 'ctrl') state.update((s) => ({ ...s, cursor: id }));
  else state.set({ picked: [], cursor: id, anchor: id, sel: null });
}

function drop(ids: Iterable<string>): void {
  const gone = new Set(ids);
  state.update((s) => {
    const picked = s.picked.filter((p) => !gone.has(p));
    return picked.length === s.picked.length ? s : { ...s, picked, sel: selFor(picked) };
  });
}

function clear(): void {
  state.set(EMPTY);
}

export const useTodoPicks = {
  subscribe: state.subscribe,
  get: (): PicksState => get(state),
  selectOne,
  toggle,
  rangeTo,
  moveCursor,
  drop,
  clear,
};
