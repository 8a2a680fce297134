import { nativeBridge } from '../../platform/bridge';
import type { KvRepo } from './kvRepo';
import { LocalStorageRepo } from './localStorage.repo';

// Filled only once an open has resolved, and never reset: a failed open leaves it empty so the
// next caller tries again.
let cached: KvRepo | null = null;

/** The key-value repository: SQLite inside the shell, local storage in a plain browser. */
export async function openRepo(): Promise<KvRepo> {
  if (cached) return cached;
  if (nativeBridge()) {
    const { SqliteRepo } = await import('./sqlite.repo');
    const repo = await SqliteRepo.open();
    cached = repo;
    return repo;
  }
  const repo = new LocalStorageRepo();
  cached = repo;
  return repo;
}
