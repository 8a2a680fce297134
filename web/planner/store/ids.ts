// Ids "i" + counter, one counter for events, to-dos, subtasks and slots. Seeded once per page load;
// a value some record already bears (from an earlier load or from sync), or that sync still
// remembers for a record gone since, is passed over.
import { isRetiredId } from '../../shell/store/retiredIds';
import type { ScheduleLists } from './state';

let counter = Date.now() % 100000;

function usedIds(s: ScheduleLists): Set<string> {
  const used = new Set<string>();
  for (const r of [...s.events, ...s.todos, ...s.trash]) {
    used.add(r.id);
    for (const sub of r.subtasks ?? []) used.add(sub.id);
  }
  for (const slot of s.slots) used.add(slot.id);
  return used;
}

export function nextId(s: ScheduleLists): string {
  const used = usedIds(s);
  let id: string;
  do id = `i${++counter}`;
  while (used.has(id) || isRetiredId(id));
  return id;
}
