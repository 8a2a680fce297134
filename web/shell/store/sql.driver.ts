import { nativeBridge } from '../../platform/bridge';

/** The three calls of the shell's SQL service the repository relies on. */
export interface SqlDriver {
  /** Opens the database by URL; resolves with the name later calls address it by. */
  load(url: string): Promise<string>;
  /** Runs one statement with bound values; resolves with [rows affected, last insert id]. */
  execute(db: string, query: string, values: unknown[]): Promise<[number, number]>;
  /** Runs one query with bound values; resolves with the rows as objects keyed by column name. */
  select<T = Record<string, unknown>>(db: string, query: string, values: unknown[]): Promise<T[]>;
}

/** A loaded database: statements go to the one database they were opened on. */
export interface SqlHandle {
  execute(query: string, values?: unknown[]): Promise<[number, number]>;
  select<T = Record<string, unknown>>(query: string, values?: unknown[]): Promise<T[]>;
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
};

export function sqlHandle(driver: SqlDriver, db: string): SqlHandle {
  return {
    execute: (query, values = []) => driver.execute(db, query, values),
    select: <T>(query: string, values: unknown[] = []) => driver.select<T>(db, query, values),
  };
}
