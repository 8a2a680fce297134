// Long-term memory: the facts store, its wiring, and the extraction after a turn.
export * from './model';
export { MemoryStore, memoryState, hydrate as hydrateMemory, flushMemory, onHydrated, MEMORY_KEY, type MemoryState, type AddOptions } from './store';
export { registerMemoryStore, memorySourceOfStore, MEMORY_UNREAD_TEXT } from './wire';
export {
  extractMemories,
  transcriptOf,
  extractionInput,
  factsOfAnswer,
  EXTRACTION_INSTRUCTION,
  EXTRACT_KNOWN_FACTS,
  type ExtractDeps,
} from './extract';
