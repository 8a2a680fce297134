// Ids that synchronisation still knows (an owner, a deletion): a new record must never take one,
// or it would inherit that deletion or another account's ownership. The id makers pass over them.
const retired = new Set<string>();

export function retireIds(ids: Iterable<string>): void {
  for (const id of ids) retired.add(id);
}

export function isRetiredId(id: string): boolean {
  return retired.has(id);
}

/** Tests. */
export function clearRetiredIds(): void {
  retired.clear();
}
