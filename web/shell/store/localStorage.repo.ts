import type { KvRepo } from './kvRepo';

// Shared with a few other local-storage entries of the page (e.g. "mivo:pane"): they show up in
// `keys` and go with `clear`.
const PREFIX = 'mivo:';

/** The plain-browser fallback: one local-storage entry per key. */
export class LocalStorageRepo implements KvRepo {
  constructor(private readonly storage: () => Storage = () => window.localStorage) {}

  async get<T = unknown>(key: string): Promise<T | null> {
    let text: string | null;
    try {
      text = this.storage().getItem(PREFIX + key);
    } catch (cause) {
      throw new Error(`localStorage 读不到(${PREFIX}${key})—— 不是没有数据,是这次访问被拒`, { cause });
    }
    if (!text) return null;
    try {
      return JSON.parse(text) as T;
    } catch {
      return null;
    }
  }

  async set(key: string, value: unknown): Promise<void> {
    await this.setItem(key, JSON.stringify(value));
  }

  async setJson(key: string, json: Uint8Array): Promise<void> {
    await this.setItem(key, new TextDecoder().decode(json));
  }

  private async setItem(key: string, text: string): Promise<void> {
    try {
      this.storage().setItem(PREFIX + key, text);
    } catch (cause) {
      throw new Error(`localStorage 写不进(${PREFIX}${key})`, { cause });
    }
  }

  async clear(): Promise<void> {
    const storage = this.storage();
    for (const name of prefixedNames(storage)) storage.removeItem(name);
  }

  async keys(): Promise<string[]> {
    return prefixedNames(this.storage()).map((name) => name.slice(PREFIX.length));
  }
}

function prefixedNames(storage: Storage): string[] {
  const names: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const name = storage.key(i);
    if (name !== null && name.startsWith(PREFIX)) names.push(name);
  }
  return names;
}
