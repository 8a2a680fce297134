// Stores that the export flushes and clear-all stops but that are built elsewhere: each hands over
// its flush (and its stop) when its module loads. Until then it has none, and the export says so
// instead of counting it as written.
export type LateStore = 'chat';

const flushes = new Map<LateStore, () => Promise<unknown>>();

export function provideStoreFlush(name: LateStore, flush: () => Promise<unknown>): void {
  flushes.set(name, flush);
}

export function lateStoreFlush(name: LateStore): (() => Promise<unknown>) | null {
  return flushes.get(name) ?? null;
}

/** Tests: forget every provided flush. */
export function resetStoreFlushes(): void {
  flushes.clear();
}
