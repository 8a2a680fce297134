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
  async kvGet(db: string, key: string) {
    // As the bridge's driver answers: the stored text parsed, or null when absent.
    const text = await this.call<string | null>('kv_get', { db, key });
    return text === null ? null : JSON.parse(text);
  }
  async kvSet(_db: string, key: string, raw: string | Uint8Array) {
    const text = typeof raw === 'string' ? raw : new TextDecoder().decode(raw);
    await this.call<null>('kv_set', {}, { text, headers: { 'x-key': encodeURIComponent(key) } });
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
