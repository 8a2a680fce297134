import { writable, type Readable } from 'svelte/store';
import type { UpdateCheckResult } from '../../platform/types';
import { push, type ToastOptions } from '../../shell/toast/toastStore';

export const UPDATE_FAILED_TEXT = '更新包校验或下载失败,已中止安装 —— 当前版本不受影响,稍后重试';
export const UPDATE_FAILED_MS = 15_000;

export interface UpdateOffer {
  version: string | null;
  apply: (() => Promise<void>) | null;
  dismissed: boolean;
}

export function createUpdateOfferStore() {
  const state = writable<UpdateOffer>({ version: null, apply: null, dismissed: false });
  return {
    subscribe: state.subscribe as Readable<UpdateOffer>['subscribe'],
    offer(version: string, apply: () => Promise<void>) {
      state.set({ version, apply, dismissed: false });
    },
    dismiss() {
      state.update((s) => ({ ...s, dismissed: true }));
    },
  };
}

export type UpdateOfferStoreT = ReturnType<typeof createUpdateOfferStore>;

/** The offer of this run; it lives in memory only. */
export const UpdateOfferStore: UpdateOfferStoreT = createUpdateOfferStore();

/**
 * Puts an update check's answer into the store. The apply action downloads, installs and restarts;
 * when that fails nothing was installed, and the user is told so. A click while an apply is under
 * way joins it instead of starting a second download.
 */
export function offerUpdate(
  result: UpdateCheckResult,
  store: Pick<UpdateOfferStoreT, 'offer'> = UpdateOfferStore,
  toast: (o: ToastOptions) => void = push,
): void {
  if (typeof result !== 'object' || result === null) return;
  let running: Promise<void> | null = null;
  const apply = () => {
    running ??= result.apply().then(
      () => {
        running = null;
      },
      () => {
        running = null;
        toast({ text: UPDATE_FAILED_TEXT, icon: 'bell', ttl: UPDATE_FAILED_MS });
      },
    );
    return running;
  };
  store.offer(result.version, apply);
}

/** The one update check of a main window's start. */
export async function checkForUpdate(
  check: () => Promise<UpdateCheckResult>,
  store: Pick<UpdateOfferStoreT, 'offer'> = UpdateOfferStore,
  toast: (o: ToastOptions) => void = push,
): Promise<void> {
  let result: UpdateCheckResult;
  try {
    result = await check();
  } catch {
    result = 'unavailable';
  }
  offerUpdate(result, store, toast);
}
