// Where the memory store plugs in: the assistant's repository reads and writes facts through it, and
// synchronisation exchanges them. Reading an unhydrated store throws, so the assistant says it could
// not read the facts rather than that there are none, and a write reports failure instead of success.
import { setMemorySyncPort } from '../../account/sync/memoryPort';
import type { SyncRecord } from '../../account/sync/model';
import { setMemorySource } from '../ports/memorySource';
import type { MemorySource } from '../ports/types';
import { MemoryStore, onHydrated } from './store';

export const MEMORY_UNREAD_TEXT = '记忆没读出来,这次只能看不能改';

function hydratedFacts() {
  const s = MemoryStore.get();
  if (!s.hydrated) throw new Error(MEMORY_UNREAD_TEXT);
  return s.facts;
}

export const memorySourceOfStore: MemorySource = {
  facts: hydratedFacts,
  add: (text, options) => void MemoryStore.add(text, options),
  update: (id, text) => void MemoryStore.update(id, text),
  remove: (id) => void MemoryStore.remove(id),
  restore: (fact) => void MemoryStore.restore(fact),
};

/** cb() whenever the facts list is replaced (not on other changes of the store). */
function subscribeFacts(cb: () => void): () => void {
  let last: unknown = null;
  let first = true;
  return MemoryStore.subscribe((s) => {
    const prev = last;
    last = s.facts;
    if (first) {
      first = false;
      return;
    }
    if (s.facts !== prev) cb();
  });
}

/** Installs the store for the assistant and for synchronisation. */
export function registerMemoryStore(): void {
  setMemorySource(memorySourceOfStore);
  setMemorySyncPort({
    facts: () => MemoryStore.get().facts as unknown as SyncRecord[],
    applySync: (facts) => MemoryStore.applySync(facts),
    subscribe: subscribeFacts,
    hydrated: () => MemoryStore.get().hydrated,
    onHydrated,
  });
}
