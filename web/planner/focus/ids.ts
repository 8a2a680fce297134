// Record ids "f" + counter. The counter is seeded once per page load and passes over ids already
// in use, so a record never takes the id of one that came from an earlier load or from sync.
let counter = Date.now() % 100000;

export function nextFocusId(inUse: (id: string) => boolean): string {
  let id: string;
  do id = `f${++counter}`;
  while (inUse(id));
  return id;
}
