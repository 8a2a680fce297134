// Fact ids "m" + counter, seeded once per page load. The counter passes over ids in use and ids that
// synchronisation still knows, so a new fact never inherits another one's history.
import { isRetiredId } from '../../shell/store/retiredIds';

let counter = Date.now() % 100000;

export function nextMemoryId(inUse: (id: string) => boolean): string {
  let id: string;
  do id = `m${++counter}`;
  while (inUse(id) || isRetiredId(id));
  return id;
}
