import { nativeBridge } from '../../platform/bridge';
import type { KvRepo } from './kvRepo';
import { LocalStorageRepo } from './localStorage.repo';

// The open under way or done, shared by every store that starts at once (each would otherwise load
// the database and run the schema again). A failed open is forgotten, so the next caller tries again.
let opening: Promise<KvRepo> | null = null;

/** The key-value repository: SQLite inside the shell, local storage in a plain browser. */
export function openRepo(): Promise<KvRepo> {
  if (!opening) {
    const attempt = open();
    opening = attempt;
    attempt.catch(() => {
      if (opening === attempt) opening = null;
    });
  }
  return opening;
}

async function open(): Promise<KvRepo> {
  if (nativeBridge()) {
    const { SqliteRepo } = await import('./sqlite.repo');
    return SqliteRepo.open();
  }
  return new LocalStorageRepo();
}
