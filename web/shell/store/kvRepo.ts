/**
 * The key-value repository every front-end store persists through. A value is stored as its JSON
 * text, one whole document per key.
 */
export interface KvRepo {
  /** The value stored under the key, parsed from JSON; null when the key is absent. */
  get<T = unknown>(key: string): Promise<T | null>;
  /** Stores the value's JSON text under the key, inserting or replacing. */
  set(key: string, value: unknown): Promise<void>;
  /** Stores a document already encoded (its JSON text as UTF-8) under the key, as `set` would store its value. */
  setJson(key: string, json: Uint8Array): Promise<void>;
  /** Empties the store. */
  clear(): Promise<void>;
  /** Every stored key. */
  keys(): Promise<string[]>;
}
