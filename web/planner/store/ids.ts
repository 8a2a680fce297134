// Ids "i" + counter, one counter for events, to-dos, subtasks and slots. Seeded once per page load;
// a value some record already bears (from an earlier load or from sync), or that sync still
// remembers for a record gone since, is passed over.
import { isRetiredId } from '../../shell/store/retiredIds';
import type { ScheduleLists } from './state';

let counter = Date.now() % 100000;

/**
 * Candidates are looked up a window at a time: one pass over the records answers which of the next
 * few values are borne, without a set of every id the user has (a quick add would build one of
 * tens of thousands). A seed that lands amid ids of an earlier load moves on a window per pass.
 */
const WINDOW = 64;

/** Which of `candidates` an event, to-do, trashed to-do, subtask or slot bears. */
function borne(s: ScheduleLists, candidates: ReadonlySet<string>): Set<string> {
  const found = new Set<string>();
  const see = (id: string) => {
    if (candidates.has(id)) found.add(id);
  };
  for (const list of [s.events, s.todos, s.trash]) {
    for (const r of list) {
      see(r.id);
      if (r.subtasks) for (const sub of r.subtasks) see(sub.id);
    }
  }
  for (const slot of s.slots) see(slot.id);
  return found;
}

export function nextId(s: ScheduleLists): string {
  for (;;) {
    const window = Array.from({ length: WINDOW }, (_, k) => `i${counter + 1 + k}`);
    const taken = borne(s, new Set(window));
    for (const id of window) {
      counter++;
      if (!taken.has(id) && !isRetiredId(id)) return id;
    }
  }
}
