// Attachment bytes in the browser's IndexedDB: database "mivo-attachments", object store "blobs".
import type { BlobStore } from './blobStore';
import { assertAttachmentId, isAttachmentId } from './ids';

export const IDB_NAME = 'mivo-attachments';
export const IDB_VERSION = 1;
export const IDB_STORE = 'blobs';

const failure = (error: unknown, fallback: string): Error => (error instanceof Error ? error : new Error(fallback));

// By tag rather than instanceof: a stored value may come back from another realm's constructors.
function asBytes(got: unknown): Uint8Array | null {
  const tag = Object.prototype.toString.call(got);
  if (tag === '[object Uint8Array]') {
    const view = got as Uint8Array;
    return new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
  }
  if (tag === '[object ArrayBuffer]') return new Uint8Array(got as ArrayBuffer);
  return null;
}

export class IndexedDbBlobStore implements BlobStore {
  private db: Promise<IDBDatabase> | null = null;

  constructor(private readonly factory: IDBFactory) {}

  private connect(): Promise<IDBDatabase> {
    // A failed open is not kept, so a later call can try again.
    this.db ??= new Promise<IDBDatabase>((resolve, reject) => {
      const req = this.factory.open(IDB_NAME, IDB_VERSION);
      req.onupgradeneeded = () => {
        if (!req.result.objectStoreNames.contains(IDB_STORE)) req.result.createObjectStore(IDB_STORE);
      };
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(failure(req.error, 'indexedDB open failed'));
    }).catch((e) => {
      this.db = null;
      throw e;
    });
    return this.db;
  }

  private async request<T>(mode: IDBTransactionMode, make: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
    const db = await this.connect();
    return new Promise<T>((resolve, reject) => {
      const req = make(db.transaction(IDB_STORE, mode).objectStore(IDB_STORE));
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(failure(req.error, 'indexedDB request failed'));
    });
  }

  async write(id: string, bytes: Uint8Array): Promise<void> {
    assertAttachmentId(id);
    await this.request('readwrite', (s) => s.put(bytes, id));
  }

  async read(id: string): Promise<Uint8Array | null> {
    assertAttachmentId(id);
    return asBytes(await this.request<unknown>('readonly', (s) => s.get(id)));
  }

  async remove(id: string): Promise<void> {
    assertAttachmentId(id);
    await this.request('readwrite', (s) => s.delete(id));
  }

  async clear(): Promise<number> {
    const n = (await this.list()).length;
    await this.request('readwrite', (s) => s.clear());
    return n;
  }

  async list(): Promise<string[]> {
    const keys = await this.request('readonly', (s) => s.getAllKeys());
    return keys.map((k) => String(k)).filter(isAttachmentId).sort();
  }
}
