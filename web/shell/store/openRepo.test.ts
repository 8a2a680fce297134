import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MivoBridge } from '../../platform/bridge';

/** A bridge whose sql service keeps one shared kv table, standing for the one database file. */
function fakeBridge(loadOutcomes: (() => Promise<unknown>)[]) {
  const kv = new Map<string, string>();
  let loads = 0;
  const invoke = vi.fn(async (command: string, args?: Record<string, unknown> | Uint8Array | string, opts?: { headers?: Record<string, string>; parseText?: boolean }) => {
    const a = args as { db: string; query: string; values: unknown[]; key: string };
    switch (command) {
      case 'plugin:sql|kv_set':
        if (!ArrayBuffer.isView(args)) throw 'kv_set takes the raw text, as UTF-8';
        kv.set(decodeURIComponent(opts!.headers!['x-key']), new TextDecoder('utf-8', { fatal: true }).decode(args));
        return null;
      case 'plugin:sql|kv_get': {
        const v = kv.get(a.key);
        return v === undefined ? null : opts?.parseText ? JSON.parse(v) : v;
      }
      case 'plugin:sql|load':
        return (loadOutcomes[loads++] ?? (async () => a.db))();
      case 'plugin:sql|execute':
        if (a.query.startsWith('INSERT')) kv.set(a.values[0] as string, a.values[1] as string);
        return [1, 0];
      case 'plugin:sql|select': {
        const v = kv.get(a.values[0] as string);
        return v === undefined ? [] : [{ value: v }];
      }
    }
    throw `unknown command ${command}`;
  });
  return { bridge: { windowLabel: 'main', invoke, listen: () => () => {}, emit: async () => {} } as unknown as MivoBridge, invoke, kv };
}

async function freshOpenRepo() {
  vi.resetModules();
  return (await import('./openRepo')).openRepo;
}

describe('openRepo', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => {
    delete window.__MIVO_BRIDGE__;
  });

  it('uses local storage in a plain browser and keeps that repository', async () => {
    const openRepo = await freshOpenRepo();
    const { LocalStorageRepo } = await import('./localStorage.repo');
    const repo = await openRepo();
    expect(repo).toBeInstanceOf(LocalStorageRepo);
    expect(await openRepo()).toBe(repo);
  });

  it('uses SQLite inside the shell; concurrent first opens share one load of the database', async () => {
    const { bridge, invoke } = fakeBridge([]);
    window.__MIVO_BRIDGE__ = bridge;
    const openRepo = await freshOpenRepo();
    const { SqliteRepo } = await import('./sqlite.repo');
    const [a, b] = await Promise.all([openRepo(), openRepo()]);
    expect(a).toBeInstanceOf(SqliteRepo);
    expect(b).toBe(a);
    expect(invoke.mock.calls.filter(([c]) => c === 'plugin:sql|load')).toHaveLength(1);
    await a.set('prefs', { x: 1 });
    expect(await b.get('prefs')).toEqual({ x: 1 });
    expect(await openRepo()).toBe(b);
  });

  it('sends a stored document to the shell and reads it back as its own JSON text, not wrapped in another JSON', async () => {
    const { bridge, invoke, kv } = fakeBridge([]);
    window.__MIVO_BRIDGE__ = bridge;
    const repo = await (await freshOpenRepo())();
    const todos = [{ id: 't1', title: '买 "牛奶"\n再说', note: '\\路径 / 斜杠' }];
    const key = 'sync:checkpoint:用户 1';
    await repo.set(key, todos);
    expect(kv.get(key)).toBe(JSON.stringify(todos));
    const set = invoke.mock.calls.find(([c]) => c === 'plugin:sql|kv_set')!;
    expect(new TextDecoder().decode(set[1] as Uint8Array)).toBe(JSON.stringify(todos));
    expect(set[2]).toEqual({ headers: { 'x-key': encodeURIComponent(key) } });
    expect(await repo.get(key)).toEqual(todos);
    expect(await repo.get('never')).toBeNull();
    // Only the schema goes through the statement commands; the document never does.
    const statements = invoke.mock.calls.filter(([c]) => c === 'plugin:sql|execute' || c === 'plugin:sql|select');
    expect(statements.every(([, a]) => !JSON.stringify(a).includes('牛奶'))).toBe(true);
    kv.set('prefs', '{cut');
    await expect(repo.get('prefs')).rejects.toBeInstanceOf(SyntaxError);
  });

  it('caches nothing after a failed open, so the next call tries again', async () => {
    const { bridge } = fakeBridge([() => Promise.reject('sql service not loaded')]);
    window.__MIVO_BRIDGE__ = bridge;
    const openRepo = await freshOpenRepo();
    await expect(openRepo()).rejects.toBe('sql service not loaded');
    const repo = await openRepo();
    expect(await repo.get('prefs')).toBeNull();
    expect(await openRepo()).toBe(repo);
  });
});
