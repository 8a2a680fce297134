// Where the memory store meets synchronisation. Until the memory store registers, the memory kind is
// held: nothing of it is diffed (its facts would read as deleted), and pulled facts wait in the
// engine's checkpoint until the store is there.
import type { SyncRecord } from './model';

export interface MemorySyncPort {
  facts(): SyncRecord[];
  applySync(facts: SyncRecord[]): Promise<void>;
  /** cb() whenever the facts list is replaced; answers the removal. */
  subscribe(cb: () => void): () => void;
  hydrated(): boolean;
  /** cb() when `hydrated` may have changed; answers the removal. */
  onHydrated?(cb: () => void): () => void;
}

let port: MemorySyncPort | null = null;
const watchers = new Set<() => void>();

export function setMemorySyncPort(next: MemorySyncPort | null): void {
  port = next;
  for (const w of watchers) w();
}

export const memoryPort = (): MemorySyncPort | null => port;

export function onMemoryPortChanged(cb: () => void): () => void {
  watchers.add(cb);
  return () => watchers.delete(cb);
}
