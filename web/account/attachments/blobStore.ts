// Where attachment bytes live: files of the native side inside the shell, else the browser's
// IndexedDB, else memory. Chosen once and kept.
import { nativeBridge } from '../../platform/bridge';
import { IndexedDbBlobStore } from './indexedDbBlobs';
import { MemoryBlobStore } from './memoryBlobs';
import { NativeBlobStore } from './nativeBlobs';

export interface BlobStore {
  write(id: string, bytes: Uint8Array): Promise<void>;
  /** The bytes, or null when they cannot be had. */
  read(id: string): Promise<Uint8Array | null>;
  remove(id: string): Promise<void>;
  /** Removes everything; answers how many were removed. */
  clear(): Promise<number>;
  /** The stored ids, sorted. */
  list(): Promise<string[]>;
  /** Only the native store: opens the file with the system's default application. */
  open?(id: string, name: string): Promise<void>;
}

let chosen: BlobStore | null = null;

export function blobStore(): BlobStore {
  if (chosen) return chosen;
  const bridge = nativeBridge();
  if (bridge) chosen = new NativeBlobStore(bridge);
  else if (typeof indexedDB !== 'undefined' && indexedDB) chosen = new IndexedDbBlobStore(indexedDB);
  else chosen = new MemoryBlobStore();
  return chosen;
}

/** Tests: replaces the chosen store (null chooses again on next use). */
export function setBlobStore(store: BlobStore | null): void {
  chosen = store;
}
