import type { KvRepo } from './kvRepo';
import { bridgeSqlDriver, sqlHandle, type SqlDriver, type SqlHandle } from './sql.driver';

export const DB_URL = 'sqlite:mivo.db';
/** Tries of cutting the log after a clear while another reader holds it. */
const CHECKPOINT_TRIES = 5;

// Only `kv` is read or written; the other tables exist so that older database files keep opening
// and so that clearing all data leaves no rows anywhere.
export const SCHEMA = `
CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS conversations (id TEXT PRIMARY KEY, title TEXT, created_at INTEGER, updated_at INTEGER, archived INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS messages (id TEXT PRIMARY KEY, conversation_id TEXT, role TEXT, content TEXT, task_type TEXT, created_at INTEGER);
CREATE TABLE IF NOT EXISTS events (id TEXT PRIMARY KEY, title TEXT, start_at INTEGER, end_at INTEGER, location TEXT, note TEXT, rrule TEXT, remind_before_min INTEGER, created_at INTEGER, updated_at INTEGER, deleted_at INTEGER);
CREATE TABLE IF NOT EXISTS todos (id TEXT PRIMARY KEY, title TEXT, due_at INTEGER, priority TEXT, status TEXT, note TEXT, created_at INTEGER, completed_at INTEGER, deleted_at INTEGER);
CREATE TABLE IF NOT EXISTS reminders (id TEXT PRIMARY KEY, kind TEXT, ref_id TEXT, rrule TEXT, next_fire_at INTEGER, state TEXT, snooze_until INTEGER, created_at INTEGER);
CREATE TABLE IF NOT EXISTS memory_facts (id TEXT PRIMARY KEY, category TEXT, content TEXT, source_msg_id TEXT, confidence REAL, created_at INTEGER, updated_at INTEGER, deleted_at INTEGER);
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT);
`;

/** The table names in schema order, read from the schema itself so the two cannot drift apart. */
export const TABLES: readonly string[] = [...SCHEMA.matchAll(/CREATE TABLE IF NOT EXISTS\s+(\w+)/g)].map((m) => m[1]);

export class SqliteRepo implements KvRepo {
  private constructor(private readonly db: SqlHandle) {}

  /** Loads "sqlite:mivo.db" through the shell's SQL service and prepares the schema. */
  static async open(driver: SqlDriver = bridgeSqlDriver): Promise<SqliteRepo> {
    const name = await driver.load(DB_URL);
    return SqliteRepo.attach(sqlHandle(driver, name));
  }

  /** Runs the schema one statement at a time, in order, and returns a repository over the handle. */
  static async attach(db: SqlHandle): Promise<SqliteRepo> {
    const statements = SCHEMA.split(';')
      .map((s) => s.trim())
      .filter((s) => s.length > 0);
    for (const statement of statements) await db.execute(statement);
    return new SqliteRepo(db);
  }

  // The document's text crosses to the shell as it is stored: one stringify on the way in, one
  // parse on the way out, whatever its size. A corrupt document fails the read (the driver
  // rejects), never passing for an empty store.
  async get<T = unknown>(key: string): Promise<T | null> {
    return (await this.db.kvGet(key)) as T | null;
  }

  async set(key: string, value: unknown): Promise<void> {
    await this.db.kvSet(key, JSON.stringify(value));
  }

  async setJson(key: string, json: Uint8Array): Promise<void> {
    await this.db.kvSet(key, json);
  }

  /**
   * Empties every table in one transaction, so a failure part-way leaves the data as it was. Then
   * the write-ahead log, which still holds every page the rows were ever written in, is copied into
   * the database (whose freed pages the shell has SQLite wipe) and cut to nothing: the cleared data
   * must not stay readable in the data folder.
   */
  async clear(): Promise<void> {
    await this.db.execute('BEGIN IMMEDIATE');
    try {
      for (const table of TABLES) await this.db.execute(`DELETE FROM ${table}`);
      await this.db.execute('COMMIT');
    } catch (err) {
      try {
        await this.db.execute('ROLLBACK');
      } catch {
        // The original failure is the one worth reporting.
      }
      throw err;
    }
    // The rows are gone by now, so a log that cannot be cut is reported but does not undo the clear.
    for (let attempt = 1; ; attempt++) {
      const [row] = await this.db.select<{ busy: number }>('PRAGMA wal_checkpoint(TRUNCATE)');
      if (!row || row.busy === 0) return;
      if (attempt === CHECKPOINT_TRIES) {
        console.error('[store] 清除后日志没能截断:另一个进程还在读数据库');
        return;
      }
      await new Promise((r) => setTimeout(r, 100 * attempt));
    }
  }

  async keys(): Promise<string[]> {
    const rows = await this.db.select<{ key: string }>('SELECT key FROM kv ORDER BY key');
    return rows.map((r) => r.key);
  }
}
