// The one drag of a row or chip in progress, shared by every draggable row and every drop zone so
// that views can draw their indicators (the line at a time, the gap before a row).
import { get, writable } from 'svelte/store';
import type { Dayjs } from 'dayjs';

export interface DropState {
  /** A row or chip is being dragged. */
  active: boolean;
  /** The snapped time under the pointer while it is over a timeline. */
  at: Dayjs | null;
  /** The hit's key: a day key, or "b:" and a bucket. */
  zone: string | null;
  /** The row to insert before while over a group; null is the end (or no group). */
  beforeId: string | null;
  /** The id of the dragged to-do. */
  dragId: string | null;
}

const IDLE: DropState = { active: false, at: null, zone: null, beforeId: null, dragId: null };

const state = writable<DropState>(IDLE);

export const useDropState = {
  subscribe: state.subscribe,
  get: (): DropState => get(state),
  /** Replaces all five fields; the ones not given become false or null. */
  set(next: Partial<DropState> = {}): void {
    state.set({
      active: next.active ?? false,
      at: next.at ?? null,
      zone: next.zone ?? null,
      beforeId: next.beforeId ?? null,
      dragId: next.dragId ?? null,
    });
  },
};
