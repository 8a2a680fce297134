// Long-term memory: the facts store and its wiring. The extraction after a turn (./extract) is the
// runner's alone and is imported from there, so it loads with the assistant and not at start.
export * from './model';
export { MemoryStore, memoryState, hydrate as hydrateMemory, flushMemory, onHydrated, MEMORY_KEY, type MemoryState, type AddOptions } from './store';
export { registerMemoryStore, memorySourceOfStore, MEMORY_UNREAD_TEXT } from './wire';
