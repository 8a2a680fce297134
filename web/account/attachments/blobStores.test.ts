import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it } from 'vitest';
import type { BlobStore } from './blobStore';
import { IndexedDbBlobStore, IDB_NAME, IDB_STORE } from './indexedDbBlobs';
import { MemoryBlobStore } from './memoryBlobs';
import { NativeBlobStore } from './nativeBlobs';

// The native side as the page sees it: an invoke over a map of files, with the commands' texts.
function nativeStandIn() {
  const files = new Map<string, Uint8Array>();
  const calls: Array<{ command: string; args: unknown; headers?: Record<string, string> }> = [];
  const invoke = async (command: string, args?: unknown, opts?: { headers?: Record<string, string> }): Promise<never> => {
    calls.push({ command, args, headers: opts?.headers });
    const a = args as Record<string, string>;
    const answer = (() => {
      switch (command) {
        case 'attachment_write':
          files.set(opts!.headers!['x-id'], (args as Uint8Array).slice());
          return null;
        case 'attachment_read':
          if (!files.has(a.id)) throw '读附件失败: No such file or directory';
          return files.get(a.id)!.slice();
        case 'attachment_delete':
          files.delete(a.id);
          return null;
        case 'attachment_list':
          return ['zz', 'bad.name', ...files.keys()];
        case 'attachment_clear': {
          const n = files.size;
          files.clear();
          return n;
        }
        case 'attachment_open':
          return null;
      }
      throw 'no such command';
    })();
    return answer as never;
  };
  return { files, calls, store: new NativeBlobStore({ invoke: invoke as never }) };
}

const stores: Array<[string, () => BlobStore]> = [
  ['memory', () => new MemoryBlobStore()],
  ['IndexedDB', () => new IndexedDbBlobStore(new IDBFactory())],
  ['native', () => nativeStandIn().store],
];

describe.each(stores)('%s byte store', (_, make) => {
  it('writes, reads, lists sorted, removes and clears', async () => {
    const s = make();
    await s.write('b2', new Uint8Array([1, 2, 3]));
    await s.write('a1', new Uint8Array([9]));
    await s.write('b2', new Uint8Array([4]));
    expect(Array.from((await s.read('b2'))!)).toEqual([4]);
    expect(await s.read('nope')).toBeNull();
    expect((await s.list()).filter((id) => id !== 'zz')).toEqual(['a1', 'b2']);
    await s.remove('a1');
    await s.remove('a1');
    expect((await s.list()).filter((id) => id !== 'zz')).toEqual(['b2']);
    expect(await s.clear()).toBeGreaterThanOrEqual(1);
    expect(await s.read('b2')).toBeNull();
  });

  it('refuses a bad id before doing anything, with no space after the colon', async () => {
    const s = make();
    for (const id of ['a.b', '', 'x'.repeat(65)]) {
      await expect(s.write(id, new Uint8Array())).rejects.toThrow('附件 id 不合法:' + id);
      await expect(s.read(id)).rejects.toThrow('附件 id 不合法:' + id);
      await expect(s.remove(id)).rejects.toThrow('附件 id 不合法:' + id);
    }
  });
});

describe('native byte store', () => {
  it('sends raw bytes with the id in x-id, filters the listing and turns read failures into null', async () => {
    const n = nativeStandIn();
    await n.store.write('a1', new Uint8Array([7]));
    expect(n.calls[0]).toMatchObject({ command: 'attachment_write', headers: { 'x-id': 'a1' } });
    expect(n.calls[0].args).toBeInstanceOf(Uint8Array);
    expect(await n.store.list()).toEqual(['a1', 'zz']);
    expect(await n.store.read('gone')).toBeNull();
    await n.store.open('a1', '周报.pdf');
    expect(n.calls.at(-1)).toMatchObject({ command: 'attachment_open', args: { id: 'a1', name: '周报.pdf' } });
  });

  it('a command rejection becomes an error carrying its text', async () => {
    const store = new NativeBlobStore({ invoke: (() => Promise.reject('写附件失败: No space left on device')) as never });
    await expect(store.write('a1', new Uint8Array())).rejects.toThrow('写附件失败: No space left on device');
  });
});

describe('IndexedDB byte store', () => {
  it('keeps ids of other shapes out of the listing, reads raw buffers and ignores other values', async () => {
    const factory = new IDBFactory();
    const s = new IndexedDbBlobStore(factory);
    await s.write('a1', new Uint8Array([1]));
    const db = await new Promise<IDBDatabase>((resolve) => {
      const r = factory.open(IDB_NAME, 1);
      r.onsuccess = () => resolve(r.result);
    });
    await new Promise<void>((resolve) => {
      const tx = db.transaction(IDB_STORE, 'readwrite');
      tx.objectStore(IDB_STORE).put(new Uint8Array([5, 6]).buffer, 'raw');
      tx.objectStore(IDB_STORE).put('text', 'str');
      tx.objectStore(IDB_STORE).put(new Uint8Array([1]), 'bad.key');
      tx.oncomplete = () => resolve();
    });
    expect(await s.list()).toEqual(['a1', 'raw', 'str']);
    expect(Array.from((await s.read('raw'))!)).toEqual([5, 6]);
    expect(await s.read('str')).toBeNull();
    expect(await s.clear()).toBe(3);
  });

  it('a failed open rejects and the next call opens again', async () => {
    let fail = true;
    const real = new IDBFactory();
    const factory = {
      open: (name: string, version: number) => {
        if (!fail) return real.open(name, version);
        const req = {} as IDBOpenDBRequest;
        queueMicrotask(() => (req.onerror as () => void)?.());
        return req;
      },
    } as unknown as IDBFactory;
    const s = new IndexedDbBlobStore(factory);
    await expect(s.list()).rejects.toThrow('indexedDB open failed');
    fail = false;
    expect(await s.list()).toEqual([]);
  });
});
