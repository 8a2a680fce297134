// An in-memory key-value repository for store tests, with switches for failing reads and writes.
// Values are copied on the way in and out, as a real repository's JSON round trip does.
import type { KvRepo } from './kvRepo';

export interface FakeKv extends KvRepo {
  data: Map<string, unknown>;
  failGet: boolean;
  failSet: boolean;
  /** Keys in the order they were written. */
  sets: string[];
}

export function fakeKv(initial: Record<string, unknown> = {}): FakeKv {
  const copy = (v: unknown) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));
  const data = new Map<string, unknown>(Object.entries(initial).map(([k, v]) => [k, copy(v)]));
  const repo: FakeKv = {
    data,
    failGet: false,
    failSet: false,
    sets: [],
    async get<T>(key: string) {
      if (repo.failGet) throw new Error('read refused');
      return (data.has(key) ? copy(data.get(key)) : null) as T | null;
    },
    async set(key, value) {
      if (repo.failSet) throw new Error('disk full');
      repo.sets.push(key);
      data.set(key, copy(value));
    },
    // Through `this`, so a copy of the fake with its own `set` ({ ...kv, set }) sees these writes too.
    async setJson(key, json) {
      await this.set(key, JSON.parse(new TextDecoder().decode(json)));
    },
    async clear() {
      data.clear();
    },
    async keys() {
      return [...data.keys()];
    },
  };
  return repo;
}
