// Attachment bytes in memory, for pages with neither the shell nor IndexedDB.
import type { BlobStore } from './blobStore';
import { assertAttachmentId } from './ids';

export class MemoryBlobStore implements BlobStore {
  private readonly map = new Map<string, Uint8Array>();

  async write(id: string, bytes: Uint8Array): Promise<void> {
    assertAttachmentId(id);
    this.map.set(id, bytes.slice());
  }
  async read(id: string): Promise<Uint8Array | null> {
    assertAttachmentId(id);
    const got = this.map.get(id);
    return got ? got.slice() : null;
  }
  async remove(id: string): Promise<void> {
    assertAttachmentId(id);
    this.map.delete(id);
  }
  async clear(): Promise<number> {
    const n = this.map.size;
    this.map.clear();
    return n;
  }
  async list(): Promise<string[]> {
    return [...this.map.keys()].sort();
  }
}
