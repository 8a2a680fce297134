import { beforeEach, describe, expect, it } from 'vitest';
import { LocalStorageRepo } from './localStorage.repo';

function throwingStorage(op: 'getItem' | 'setItem'): () => Storage {
  const storage = {
    getItem: () => null,
    setItem: () => undefined,
    [op]: () => {
      throw new DOMException('denied', 'SecurityError');
    },
  };
  return () => storage as unknown as Storage;
}

describe('LocalStorageRepo', () => {
  beforeEach(() => localStorage.clear());

  it('stores JSON text under "mivo:" + key', async () => {
    const repo = new LocalStorageRepo();
    await repo.set('prefs', { theme: 'dark' });
    expect(localStorage.getItem('mivo:prefs')).toBe('{"theme":"dark"}');
    expect(await repo.get('prefs')).toEqual({ theme: 'dark' });
  });

  it.each([
    ['absent', undefined],
    ['empty', ''],
    ['not JSON', '{theme:'],
    ['JSON null', 'null'],
  ])('reads null for an %s entry', async (_, text) => {
    if (text !== undefined) localStorage.setItem('mivo:prefs', text);
    expect(await new LocalStorageRepo().get('prefs')).toBeNull();
  });

  it('lists and clears only the "mivo:" entries', async () => {
    localStorage.setItem('other', 'x');
    localStorage.setItem('mivo:pane', '"chat"');
    const repo = new LocalStorageRepo();
    await repo.set('events', []);
    expect((await repo.keys()).sort()).toEqual(['events', 'pane']);
    await repo.clear();
    expect(await repo.keys()).toEqual([]);
    expect(localStorage.getItem('other')).toBe('x');
  });

  it('fails a refused read with its own message and the cause', async () => {
    const err = await new LocalStorageRepo(throwingStorage('getItem')).get('prefs').catch((e: Error) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe('localStorage 读不到(mivo:prefs)—— 不是没有数据,是这次访问被拒');
    expect((err as Error).cause).toBeInstanceOf(DOMException);
  });

  it('fails a refused write with its own message and the cause', async () => {
    const err = await new LocalStorageRepo(throwingStorage('setItem')).set('prefs', 1).catch((e: Error) => e);
    expect((err as Error).message).toBe('localStorage 写不进(mivo:prefs)');
    expect((err as Error).cause).toBeInstanceOf(DOMException);
  });
});
