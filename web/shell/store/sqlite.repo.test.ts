import { describe, expect, it } from 'vitest';
import { SqliteRepo, TABLES } from './sqlite.repo';
import type { SqlDriver } from './sql.driver';

const KV_SELECT = 'SELECT value FROM kv WHERE key = $1';
const KV_UPSERT = 'INSERT INTO kv (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = $2';
const KV_KEYS = 'SELECT key FROM kv ORDER BY key';
const CHECKPOINT = 'PRAGMA wal_checkpoint(TRUNCATE)';

/**
 * An in-memory stand-in for the shell's SQL service that understands exactly the statements the
 * repository sends (anything else fails, so a changed statement shows up), with rows per table and
 * BEGIN/COMMIT/ROLLBACK over a snapshot.
 */
function fakeSql(opts: { failOn?: string; failLoad?: string; busyCheckpoints?: number } = {}) {
  let busy = opts.busyCheckpoints ?? 0;
  const tables = new Map<string, Map<string, unknown>>();
  let snapshot: Map<string, Map<string, unknown>> | null = null;
  const calls: { db: string; query: string; values: unknown[] }[] = [];
  const copy = (t: Map<string, Map<string, unknown>>) => new Map([...t].map(([k, v]) => [k, new Map(v)]));
  const kv = () => tables.get('kv')!;

  const driver: SqlDriver = {
    async load(url) {
      if (opts.failLoad) throw opts.failLoad;
      return url;
    },
    async execute(db, query, values) {
      calls.push({ db, query, values });
      if (query === opts.failOn) throw `failed: ${query}`;
      const create = /^CREATE TABLE IF NOT EXISTS (\w+) \(/.exec(query);
      if (create) {
        if (!tables.has(create[1])) tables.set(create[1], new Map());
      } else if (query === KV_UPSERT) {
        const [key, value] = values as [string, string];
        if (typeof value !== 'string') throw 'value must be text';
        kv().set(key, value);
      } else if (query.startsWith('DELETE FROM ')) {
        const rows = tables.get(query.slice('DELETE FROM '.length));
        if (!rows) throw `no such table: ${query}`;
        rows.clear();
      } else if (query === 'BEGIN IMMEDIATE') {
        snapshot = copy(tables);
      } else if (query === 'COMMIT') {
        snapshot = null;
      } else if (query === 'ROLLBACK') {
        for (const [k, v] of snapshot!) tables.set(k, v);
        snapshot = null;
      } else {
        throw `unknown statement: ${query}`;
      }
      return [0, 0];
    },
    async select<T>(db: string, query: string, values: unknown[]) {
      calls.push({ db, query, values });
      if (query === KV_SELECT) {
        const key = values[0] as string;
        return (kv().has(key) ? [{ value: kv().get(key) }] : []) as T[];
      }
      if (query === KV_KEYS) return [...kv().keys()].sort().map((key) => ({ key })) as T[];
      if (query === CHECKPOINT) return [{ busy: busy-- > 0 ? 1 : 0, log: 0, checkpointed: 0 }] as T[];
      throw `unknown query: ${query}`;
    },
    // The shell's key-value pair, logged as the statements it runs, with the text as it travels.
    async kvGet(db, key) {
      calls.push({ db, query: KV_SELECT, values: [key] });
      return kv().has(key) ? JSON.parse(kv().get(key) as string) : null;
    },
    async kvSet(db, key, raw) {
      const text = typeof raw === 'string' ? raw : new TextDecoder().decode(raw);
      calls.push({ db, query: KV_UPSERT, values: [key, text] });
      if (opts.failOn === KV_UPSERT) throw `failed: ${KV_UPSERT}`;
      kv().set(key, text);
    },
  };
  return { driver, tables, calls };
}

describe('SqliteRepo', () => {
  it('opens "sqlite:mivo.db" and creates the eight tables one statement at a time, in order', async () => {
    const sql = fakeSql();
    await SqliteRepo.open(sql.driver);
    expect(TABLES).toEqual(['kv', 'conversations', 'messages', 'events', 'todos', 'reminders', 'memory_facts', 'settings']);
    expect(sql.calls.every((c) => c.db === 'sqlite:mivo.db')).toBe(true);
    expect(sql.calls.map((c) => /EXISTS (\w+)/.exec(c.query)?.[1])).toEqual(TABLES);
    expect(sql.calls.every((c) => !c.query.includes(';'))).toBe(true);
    expect(sql.calls[0].query).toBe('CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)');
  });

  it('rejects when the database cannot be loaded', async () => {
    await expect(SqliteRepo.open(fakeSql({ failLoad: 'no sql service' }).driver)).rejects.toBe('no sql service');
  });

  it('reads null for an absent key and for a stored JSON null', async () => {
    const repo = await SqliteRepo.open(fakeSql().driver);
    expect(await repo.get('never')).toBeNull();
    await repo.set('nothing', null);
    expect(await repo.get('nothing')).toBeNull();
  });

  it('upserts with bound values, keeping one row with the last value', async () => {
    const sql = fakeSql();
    const repo = await SqliteRepo.open(sql.driver);
    const tricky = { title: "it's; DROP TABLE kv --", n: [1, 2] };
    await repo.set('events', [1]);
    await repo.set('events', tricky);
    expect(sql.tables.get('kv')!.size).toBe(1);
    expect(await repo.get('events')).toEqual(tricky);
    const upserts = sql.calls.filter((c) => c.query === KV_UPSERT);
    expect(upserts.map((c) => c.values)).toEqual([
      ['events', '[1]'],
      ['events', JSON.stringify(tricky)],
    ]);
  });

  it('lists keys sorted by key', async () => {
    const repo = await SqliteRepo.open(fakeSql().driver);
    for (const key of ['todos', 'care', 'prefs', 'events']) await repo.set(key, 1);
    expect(await repo.keys()).toEqual(['care', 'events', 'prefs', 'todos']);
  });

  it('rejects get on a stored value that is not JSON', async () => {
    const sql = fakeSql();
    const repo = await SqliteRepo.open(sql.driver);
    sql.tables.get('kv')!.set('prefs', '{broken');
    await expect(repo.get('prefs')).rejects.toBeInstanceOf(SyntaxError);
  });

  it('clears every table inside one transaction, then cuts the log, asking again while a reader holds it', async () => {
    const sql = fakeSql({ busyCheckpoints: 2 });
    const repo = await SqliteRepo.open(sql.driver);
    await repo.set('a', 1);
    sql.tables.get('messages')!.set('m1', {});
    sql.calls.length = 0;
    await repo.clear();
    expect(sql.calls.map((c) => c.query)).toEqual(['BEGIN IMMEDIATE', ...TABLES.map((t) => `DELETE FROM ${t}`), 'COMMIT', CHECKPOINT, CHECKPOINT, CHECKPOINT]);
    expect([...sql.tables.values()].every((rows) => rows.size === 0)).toBe(true);
    expect(await repo.keys()).toEqual([]);
  });

  it('leaves the data untouched when clearing fails part-way', async () => {
    const sql = fakeSql({ failOn: 'DELETE FROM todos' });
    const repo = await SqliteRepo.open(sql.driver);
    await repo.set('a', 1);
    sql.tables.get('events')!.set('e1', {});
    await expect(repo.clear()).rejects.toBe('failed: DELETE FROM todos');
    expect(sql.calls.at(-1)!.query).toBe('ROLLBACK');
    expect(await repo.get('a')).toBe(1);
    expect(sql.tables.get('events')!.size).toBe(1);
  });
});
