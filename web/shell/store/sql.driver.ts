import { nativeBridge } from '../../platform/bridge';

/** The three calls of the shell's SQL service the repository relies on. */
export interface SqlDriver {
  /** Opens the database by URL; resolves with the name later calls address it by. */
  load(url: string): Promise<string>;
  /** Runs one statement with bound values; resolves with [rows affected, last insert id]. */
  execute(db: string, query: string, values: unknown[]): Promise<[number, number]>;
  /** Runs one query with bound values; resolves with the rows as objects keyed by column name. */
  select<T = Record<string, unknown>>(db: string, query: string, values: unknown[]): Promise<T[]>;
  /**
   * The value stored under the key in `kv`, parsed from its text; null when the key is absent.
   * Rejects when the stored text is not JSON.
   */
  kvGet(db: string, key: string): Promise<unknown>;
  /** Stores the text (or its UTF-8 bytes) under the key in `kv`, inserting or replacing. */
  kvSet(db: string, key: string, text: string | Uint8Array): Promise<void>;
}

/** A loaded database: statements go to the one database they were opened on. */
export interface SqlHandle {
  execute(query: string, values?: unknown[]): Promise<[number, number]>;
  select<T = Record<string, unknown>>(query: string, values?: unknown[]): Promise<T[]>;
  kvGet(key: string): Promise<unknown>;
  kvSet(key: string, text: string | Uint8Array): Promise<void>;
}

function bridge() {
  const b = nativeBridge();
  if (!b) throw new Error('SQL service unavailable: no native bridge in this page');
  return b;
}

/** The shell's SQL service reached through the injected bridge. */
export const bridgeSqlDriver: SqlDriver = {
  async load(url) {
    const answer = await bridge().invoke<unknown>('plugin:sql|load', { db: url });
    return typeof answer === 'string' ? answer : url;
  },
  execute(db, query, values) {
    return bridge().invoke<[number, number]>('plugin:sql|execute', { db, query, values });
  },
  select<T>(db: string, query: string, values: unknown[]) {
    return bridge().invoke<T[]>('plugin:sql|select', { db, query, values });
  },
  // A stored document can be megabytes of text: it travels raw, never escaped into the request's JSON
  // nor parsed out of the answer's. It goes as UTF-8 bytes: the engine hands a string body over far
  // more slowly than bytes it need not encode (a 7.5 MB document: 0.8 s against 0.2 s, encoding
  // included). It comes back parsed by the engine from the answer's bytes: read as a string first,
  // the text of every document read at start stayed in memory until the collector ran (some 20 MB
  // at 20,000 to-dos). The db is the one the shell loaded.
  kvGet(db, key) {
    return bridge().invoke<unknown>('plugin:sql|kv_get', { db, key }, { parseText: true });
  },
  async kvSet(_db, key, text) {
    const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : text;
    await bridge().invoke('plugin:sql|kv_set', bytes, { headers: { 'x-key': encodeURIComponent(key) } });
  },
};

export function sqlHandle(driver: SqlDriver, db: string): SqlHandle {
  return {
    execute: (query, values = []) => driver.execute(db, query, values),
    select: <T>(query: string, values: unknown[] = []) => driver.select<T>(db, query, values),
    kvGet: (key) => driver.kvGet(db, key),
    kvSet: (key, text) => driver.kvSet(db, key, text),
  };
}
