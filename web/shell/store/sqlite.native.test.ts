// @vitest-environment node
// The key-value repository against the real native sql service and a real SQLite file (through the
// mivo-sql-pipe test helper), including a crash test: the process that owns the database is killed
// with SIGKILL in the middle of a burst of writes, and every write it had acknowledged must survive.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { afterEach, describe, expect, it } from 'vitest';
import { listJson, type RecordBytes } from './listJson';
import { SqliteRepo, TABLES } from './sqlite.repo';
import type { SqlDriver } from './sql.driver';

const PIPE = resolve('build/mivo-sql-pipe');

class NativeSql implements SqlDriver {
  private next = 1;
  private waiting = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  readonly proc: ChildProcessWithoutNullStreams;

  constructor(file: string) {
    if (!existsSync(PIPE)) throw new Error(`${PIPE} is missing: build the native half first (scripts/setup)`);
    this.proc = spawn(PIPE, [file]);
    this.proc.stdin.on('error', () => {}); // a write after the kill: its request is rejected on exit
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      const answer = JSON.parse(line) as { id: number; ok: boolean; value: unknown };
      const w = this.waiting.get(answer.id);
      this.waiting.delete(answer.id);
      if (answer.ok) w?.resolve(answer.value);
      else w?.reject(answer.value);
    });
    this.proc.on('exit', () => {
      for (const w of this.waiting.values()) w.reject('sql process ended');
      this.waiting.clear();
    });
  }

  /** One request; `raw` stands for a raw body with its headers. */
  private call<T>(command: string, body: object, raw?: { text: string; headers: Record<string, string> }): Promise<T> {
    const id = this.next++;
    return new Promise<T>((resolve, reject) => {
      if (this.proc.exitCode !== null || this.proc.signalCode) return reject('sql process ended');
      this.waiting.set(id, { resolve: resolve as (v: unknown) => void, reject });
      const line = raw ? { id, command, raw: raw.text, headers: raw.headers } : { id, command, body };
      this.proc.stdin.write(JSON.stringify(line) + '\n');
    });
  }

  load(url: string) {
    return this.call<string>('load', { db: url });
  }
  execute(db: string, query: string, values: unknown[]) {
    return this.call<[number, number]>('execute', { db, query, values });
  }
  select<T>(db: string, query: string, values: unknown[]) {
    return this.call<T[]>('select', { db, query, values });
  }
  kvGet(db: string, key: string) {
    return this.call<string | null>('kv_get', { db, key });
  }
  /** Commands sent, by name, and the raw bytes they carried. */
  readonly sent: { command: string; bytes: number }[] = [];
  kvSet(_db: string, key: string, raw: string | Uint8Array) {
    const text = typeof raw === 'string' ? raw : new TextDecoder().decode(raw);
    this.sent.push({ command: 'kv_set', bytes: new TextEncoder().encode(text).length });
    return this.call<number>('kv_set', {}, { text, headers: { 'x-key': encodeURIComponent(key) } });
  }
  kvSplice(_db: string, key: string, base: number, ranges: string, body: Uint8Array) {
    this.sent.push({ command: 'kv_splice', bytes: body.length });
    const headers = { 'x-key': encodeURIComponent(key), 'x-base': String(base), 'x-splices': ranges };
    return this.call<number>('kv_splice', {}, { text: new TextDecoder().decode(body), headers });
  }
  end(): Promise<void> {
    return new Promise((r) => {
      if (this.proc.exitCode !== null || this.proc.signalCode) return r();
      this.proc.on('exit', () => r());
      this.proc.stdin.end();
    });
  }
}

const open: NativeSql[] = [];
function nativeSql(file: string): NativeSql {
  const sql = new NativeSql(file);
  open.push(sql);
  return sql;
}
afterEach(async () => {
  for (const s of open.splice(0)) {
    s.proc.kill('SIGKILL');
    await s.end();
  }
});

const dbFile = () => join(mkdtempSync(join(tmpdir(), 'mivo-kv-')), 'mivo.db');

describe('SqliteRepo over the native sql service', () => {
  it('keeps one row per key, lists keys sorted and reads back what it stored', async () => {
    const sql = nativeSql(dbFile());
    const repo = await SqliteRepo.open(sql);
    expect(await repo.get('missing')).toBeNull();
    await repo.set('todos', [{ id: 'i1', title: '买牛奶' }]);
    await repo.set('todos', [{ id: 'i2', title: "O'Brien; DROP TABLE kv; --" }]);
    await repo.set('events', []);
    await repo.set('care', { briefAt: '07:30' });
    expect(await repo.get('todos')).toEqual([{ id: 'i2', title: "O'Brien; DROP TABLE kv; --" }]);
    expect(await sql.select('sqlite:mivo.db', 'SELECT count(*) AS n FROM kv WHERE key = $1', ['todos'])).toEqual([{ n: 1 }]);
    expect(await repo.keys()).toEqual(['care', 'events', 'todos']);
  });

  it('clear empties all eight tables at once', async () => {
    const sql = nativeSql(dbFile());
    const repo = await SqliteRepo.open(sql);
    expect(TABLES).toHaveLength(8);
    await repo.set('prefs', { theme: 'dark' });
    await sql.execute('sqlite:mivo.db', "INSERT INTO settings (key, value) VALUES ('a', 'b')", []);
    await sql.execute('sqlite:mivo.db', "INSERT INTO todos (id, title) VALUES ('t', 'x')", []);
    await repo.clear();
    for (const table of TABLES) {
      expect(await sql.select('sqlite:mivo.db', `SELECT count(*) AS n FROM ${table}`, []), table).toEqual([{ n: 0 }]);
    }
  });

  it('after clear no file of the folder holds a cleared value, while the process still runs and after it ends', async () => {
    const file = dbFile();
    const sql = nativeSql(file);
    const repo = await SqliteRepo.open(sql);
    const marker = '交周报-清除标记';
    for (let i = 0; i < 30; i++) await repo.set('todos', [{ id: `i${i}`, title: marker, note: 'x'.repeat(i * 200) }]);
    await repo.set('events', [{ id: 'e1', title: marker }]);
    const holders = () =>
      readdirSync(dirname(file)).filter((f) => readFileSync(join(dirname(file), f)).includes(Buffer.from(marker)));
    expect(holders()).not.toEqual([]);
    await repo.clear();
    expect(holders()).toEqual([]);
    await sql.end();
    expect(holders()).toEqual([]);
  });

  it('a value that is not JSON rejects get instead of answering something else', async () => {
    const sql = nativeSql(dbFile());
    const repo = await SqliteRepo.open(sql);
    await sql.execute('sqlite:mivo.db', 'INSERT INTO kv (key, value) VALUES ($1, $2)', ['goals', '{not json']);
    await expect(repo.get('goals')).rejects.toBeDefined();
  });

  it('a large document changed in a few records travels as those records, and reads back whole', async () => {
    const sql = nativeSql(dbFile());
    const repo = await SqliteRepo.open(sql);
    const cache: RecordBytes = new WeakMap();
    let list = Array.from({ length: 3000 }, (_, i) => ({ id: `t${i}`, title: `第${i}条 "引号"\n😀`, done: false }));
    const write = async () => {
      const doc = listJson(list, cache);
      await repo.setJson('todos', doc);
      expect(await sql.kvGet('sqlite:mivo.db', 'todos')).toBe(JSON.stringify(list));
      return doc.size;
    };
    const size = await write();
    // Ticked, added, removed, moved: each write after the first carries its records, not the list.
    const edits: ((l: typeof list) => typeof list)[] = [
      (l) => l.map((t, i) => (i === 1500 ? { ...t, done: true } : t)),
      (l) => [{ id: 'new', title: '新建的', done: false }, ...l, { id: 'last', title: '最后', done: false }],
      (l) => l.filter((_, i) => i % 700 !== 3),
      (l) => [...l.slice(10), ...l.slice(0, 10)],
    ];
    for (const edit of edits) {
      list = edit(list);
      await write();
      const last = sql.sent[sql.sent.length - 1];
      expect(last.command).toBe('kv_splice');
      expect(last.bytes).toBeLessThan(size / 50);
    }
    // A statement run meanwhile may have changed the row: the shell refuses the splice and the whole goes.
    await sql.execute('sqlite:mivo.db', "UPDATE kv SET value = '[]' WHERE key = 'todos'", []);
    list = list.map((t, i) => (i === 5 ? { ...t, title: '改过' } : t));
    await write();
    expect(sql.sent.slice(-2).map((c) => c.command)).toEqual(['kv_splice', 'kv_set']);
    // So does a value the repository wrote through `set` in between.
    await repo.set('todos', []);
    list = list.slice(1);
    await write();
    expect(sql.sent[sql.sent.length - 1].command).toBe('kv_set');
    expect(await repo.get('todos')).toEqual(list);
  });

  it('every acknowledged write survives a SIGKILL of the process that owns the database', async () => {
    const file = dbFile();
    const KILLS = 8;
    const acknowledged = new Map<string, number>();
    let writes = 0;
    let seq = 0;
    for (let round = 0; round < KILLS; round++) {
      const sql = nativeSql(file);
      const repo = await SqliteRepo.open(sql);
      // Writes go out back to back; the kill lands after a random number of them were answered.
      const killAfter = 5 + Math.floor(Math.random() * 60);
      let answered = 0;
      await new Promise<void>((done) => {
        const burst = async () => {
          for (;;) {
            const key = `k${seq % 40}`;
            const value = seq++;
            writes++;
            try {
              await repo.set(key, { value, pad: 'x'.repeat(value % 300) });
            } catch {
              return done(); // the process is gone: this write was never acknowledged
            }
            acknowledged.set(key, value);
            if (++answered === killAfter) sql.proc.kill('SIGKILL');
          }
        };
        void burst();
      });
      await sql.end();
    }
    const sql = nativeSql(file);
    const repo = await SqliteRepo.open(sql);
    expect(await sql.select('sqlite:mivo.db', 'PRAGMA integrity_check', [])).toEqual([{ integrity_check: 'ok' }]);
    for (const [key, value] of acknowledged) {
      expect(((await repo.get(key)) as { value: number } | null)?.value, key).toBeGreaterThanOrEqual(value);
    }
    console.log(`[durability] ${KILLS} kills, ${writes} writes issued, ${acknowledged.size} keys checked after reopening`);
  });
});
