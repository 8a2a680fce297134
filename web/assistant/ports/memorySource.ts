// Where the repository finds the remembered facts. The memory store installs itself here; until it
// does, reading fails (the context then says it could not read them, never that there are none) and
// adding answers no id.
import type { MemorySource } from './types';

export const MEMORY_NOT_READY = '记忆库还没接上';

let source: MemorySource | null = null;

export function setMemorySource(next: MemorySource | null): void {
  source = next;
}

export function memorySource(): MemorySource {
  if (!source) throw new Error(MEMORY_NOT_READY);
  return source;
}

export const hasMemorySource = (): boolean => source !== null;
