// The page's copy of the tokens over a protected store that answers later, and changes from other windows.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Platform, StoredTokens, TokenName } from '../platform/types';
import { loadTokens, onTokensChanged, readToken, removeToken, resetTokens, SIGN_OUT_PENDING_KEY, writeToken } from './tokens';

type Secrets = Platform['secrets'];

function slowStore(initial: Partial<StoredTokens> = {}) {
  const items: StoredTokens = { mivo_token: null, mivo_refresh: null, ...initial };
  const pending: Array<() => void> = [];
  let changed: ((n: TokenName) => void) | null = null;
  const later = <T>(fn: () => T) => new Promise<T>((resolve) => pending.push(() => resolve(fn())));
  const secrets: Secrets = {
    readAll: () => later(() => ({ ...items })),
    write: (n, v) => later(() => void (items[n] = v)),
    remove: (n) => later(() => void (items[n] = null)),
    onChanged: (cb) => ((changed = cb), () => (changed = null)),
  };
  const step = async () => {
    pending.shift()?.();
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  const flush = async () => {
    while (pending.length) await step();
  };
  return { secrets, items, step, flush, announce: (n: TokenName) => changed?.(n) };
}

afterEach(() => resetTokens());

describe('token copy', () => {
  it('is filled before use, and a write shows at once', async () => {
    const s = slowStore({ mivo_token: 'stored' });
    const loading = loadTokens(s.secrets);
    await s.flush();
    expect(await loading).toBeNull();
    expect(readToken('mivo_token')).toBe('stored');
    const writing = writeToken('mivo_token', 'fresh');
    expect(readToken('mivo_token')).toBe('fresh');
    await s.flush();
    await writing;
    expect(s.items.mivo_token).toBe('fresh');
  });

  it('gives up on a store that never answers, and starts signed out', async () => {
    const never: Secrets = { readAll: () => new Promise(() => {}), write: async () => {}, remove: async () => {}, onChanged: () => () => {} };
    expect(await loadTokens(never, 20)).toBe('系统钥匙串没有回应');
    expect(readToken('mivo_token')).toBeNull();
  });

  it('reads again when another window changed a token, without flickering back during its own write', async () => {
    const s = slowStore({ mivo_token: 'old' });
    const loading = loadTokens(s.secrets);
    await s.flush();
    await loading;
    let notified = 0;
    onTokensChanged(() => notified++);

    // another window signed out
    s.items.mivo_token = null;
    s.announce('mivo_token');
    await s.flush();
    expect(readToken('mivo_token')).toBeNull();
    expect(notified).toBe(1);

    // an older change is being read back when our own write starts: the copy keeps the new value
    s.items.mivo_token = 'other';
    s.announce('mivo_token');
    const writing = writeToken('mivo_token', 'mine');
    expect(readToken('mivo_token')).toBe('mine');
    await s.step(); // the read of the older change answers "other"
    expect(readToken('mivo_token')).toBe('mine');
    s.announce('mivo_token'); // our write is announced back while still on its way
    await s.flush();
    await writing;
    await s.flush();
    expect(readToken('mivo_token')).toBe('mine');

    await Promise.all([removeToken('mivo_token'), s.flush()]);
    expect(readToken('mivo_token')).toBeNull();
  });
});

describe('a sign-out the protected store refused', () => {
  function refusingStore(initial: Partial<StoredTokens>) {
    const items: StoredTokens = { mivo_token: null, mivo_refresh: null, ...initial };
    let refuse = true;
    const secrets: Secrets = {
      readAll: async () => ({ ...items }),
      write: async (n, v) => void (items[n] = v),
      remove: async (n) => {
        if (refuse) throw new Error('钥匙串锁着');
        items[n] = null;
      },
      onChanged: () => () => {},
    };
    return { secrets, items, accept: () => (refuse = false) };
  }
  afterEach(() => localStorage.clear());

  it('is finished at the next start, which is signed out even while the store still refuses', async () => {
    const s = refusingStore({ mivo_token: 'a', mivo_refresh: 'r' });
    await loadTokens(s.secrets);
    await expect(Promise.all([removeToken('mivo_token'), removeToken('mivo_refresh')])).rejects.toThrow('钥匙串锁着');
    expect(readToken('mivo_token')).toBeNull();
    expect(localStorage.getItem(SIGN_OUT_PENDING_KEY)).not.toBeNull();

    // next start, the store still refusing: signed out all the same, and it is tried again later
    resetTokens(s.secrets);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await loadTokens(s.secrets)).toBeNull();
    expect(readToken('mivo_token')).toBeNull();
    expect(localStorage.getItem(SIGN_OUT_PENDING_KEY)).not.toBeNull();

    s.accept();
    resetTokens(s.secrets);
    await loadTokens(s.secrets);
    expect(s.items).toEqual({ mivo_token: null, mivo_refresh: null });
    expect(localStorage.getItem(SIGN_OUT_PENDING_KEY)).toBeNull();
  });

  it('is dropped by a later sign-in, whose tokens the next start keeps', async () => {
    const s = refusingStore({ mivo_token: 'a' });
    await loadTokens(s.secrets);
    await removeToken('mivo_token').catch(() => {});
    await writeToken('mivo_token', 'new');
    resetTokens(s.secrets);
    await loadTokens(s.secrets);
    expect(readToken('mivo_token')).toBe('new');
  });
});
