// The multiple selection of to-dos as the pick menu sees it. The to-do list connects its selection
// and bulk actions; until then nothing is picked, so the menu closes by itself.
import { readable, type Readable } from 'svelte/store';

export interface PickActions {
  /** How many to-dos are picked. */
  count: Readable<number>;
  /** Each answers how many items it changed. */
  completeAll(): number | Promise<number>;
  deleteAll(): number | Promise<number>;
  clear(): void;
}

const none: PickActions = {
  count: readable(0),
  completeAll: () => 0,
  deleteAll: () => 0,
  clear: () => {},
};

let actions: PickActions = none;

export function connectPicks(next: PickActions | null): void {
  actions = next ?? none;
}

export function picks(): PickActions {
  return actions;
}
