// An in-memory key-value repository for the store tests, with switches for failing reads and writes.
import type { KvRepo } from '../../shell/store';

export interface FakeKv extends KvRepo {
  data: Map<string, unknown>;
  failGet: boolean;
  failSet: boolean;
  sets: string[];
}

export function fakeKv(initial: Record<string, unknown> = {}): FakeKv {
  const data = new Map<string, unknown>(Object.entries(initial).map(([k, v]) => [k, JSON.parse(JSON.stringify(v))]));
  const repo: FakeKv = {
    data,
    failGet: false,
    failSet: false,
    sets: [],
    async get<T>(key: string) {
      if (repo.failGet) throw new Error('read refused');
      return (data.has(key) ? JSON.parse(JSON.stringify(data.get(key))) : null) as T | null;
    },
    async set(key, value) {
      if (repo.failSet) throw new Error('disk full');
      repo.sets.push(key);
      data.set(key, JSON.parse(JSON.stringify(value)));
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
