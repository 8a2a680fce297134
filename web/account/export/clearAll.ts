// Clearing all data: stop everything that writes, wait for what is already on its way, then empty
// the attachment files, the key-value store, the sign-in tokens and the page's own local-storage
// keys, and start the page again empty.
import { failureLogSettled } from '../../assistant/ports/failureLog';
import { removeToken, SIGN_OUT_PENDING_KEY } from '../tokens';
import { openRepo, pauseWrites, resumeWrites, writersIdle, type KvRepo } from '../../shell/store';
import { blobStore, type BlobStore } from '../attachments/blobStore';
import { clearAttachments } from './archive';

/**
 * Kept through clearing: the user's telemetry opt-out is a choice about this device, not data; and a
 * note that the protected store still holds tokens it refused to remove, so the next start removes them.
 */
export const KEPT_LOCAL_KEYS: readonly string[] = ['mivo_telemetry_off', SIGN_OUT_PENDING_KEY];

type Stop = () => unknown;
const stops = new Map<string, Stop>();

/**
 * Registers what clearing must stop first (an engine with its own timers and direct writes: the
 * reminder engine, the sync engine, the attachment clean-up). Answers the function that unregisters.
 */
export function registerClearAllStop(name: string, stop: Stop): () => void {
  stops.set(name, stop);
  return () => {
    if (stops.get(name) === stop) stops.delete(name);
  };
}

export interface ClearAllDeps {
  repo: () => Promise<KvRepo>;
  blobs: () => BlobStore;
  storage: Pick<Storage, 'length' | 'key' | 'removeItem'> | null;
  removeTokens: () => Promise<void>;
  reload: () => void;
}

const defaults = (): ClearAllDeps => ({
  repo: openRepo,
  blobs: blobStore,
  storage: typeof localStorage === 'undefined' ? null : localStorage,
  removeTokens: async () => {
    await Promise.all([removeToken('mivo_token'), removeToken('mivo_refresh')]);
  },
  reload: () => location.reload(),
});

/** Every local-storage key of ours ("mivo:…", "mivo_…") but the kept ones. */
export function ownLocalKeys(storage: Pick<Storage, 'length' | 'key'>): string[] {
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const k = storage.key(i);
    if (k !== null && (k.startsWith('mivo:') || k.startsWith('mivo_')) && !KEPT_LOCAL_KEYS.includes(k)) keys.push(k);
  }
  return keys;
}

async function stopEverything(): Promise<void> {
  const results = await Promise.allSettled([...stops.values()].map((stop) => Promise.resolve().then(stop)));
  for (const r of results) if (r.status === 'rejected') console.warn('[clear] 停不下来的一项,照样清', r.reason);
  // From here on no store writes; what was queued before still lands, before the store is emptied.
  pauseWrites();
  await writersIdle();
  await failureLogSettled();
}

export async function clearAllData(overrides: Partial<ClearAllDeps> = {}): Promise<void> {
  const deps = { ...defaults(), ...overrides };
  await stopEverything();
  let repo: KvRepo;
  try {
    repo = await deps.repo();
    await clearAttachments(repo, deps.blobs());
    await repo.clear();
  } catch (err) {
    // Nothing of the store was emptied: the page may keep saving, and the user can try again.
    resumeWrites();
    throw err;
  }
  // The store is empty now; the stores in memory must never write again, so the page restarts
  // whatever happens to the tokens.
  try {
    await deps.removeTokens();
  } catch (err) {
    console.error('[clear] 登录令牌没删掉', err);
  }
  if (deps.storage) for (const k of ownLocalKeys(deps.storage)) deps.storage.removeItem(k);
  deps.reload();
}
