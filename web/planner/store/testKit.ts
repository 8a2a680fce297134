// Shared set-up of the store tests: a fresh store module per test (the store, its id counter,
// toasts and undo history are module-wide) over an in-memory repository.
import { get } from 'svelte/store';
import { vi } from 'vitest';

import { fakeKv, type FakeKv } from '../../shell/store/fakeKv';

export { fakeKv, type FakeKv };

export interface Kit {
  S: typeof import('./index');
  toasts: typeof import('../../shell/toast/toastStore');
  undo: typeof import('../../shell/toast/undoHistory');
  repo: FakeKv;
}

/** Loads the store fresh and, unless told otherwise, hydrates it from `initial`. */
export async function loadStore(initial: Record<string, unknown> = {}, hydrate = true): Promise<Kit> {
  vi.resetModules();
  const S = await import('./index');
  const toasts = await import('../../shell/toast/toastStore');
  const undo = await import('../../shell/toast/undoHistory');
  const repo = fakeKv(initial);
  if (hydrate) {
    await S.useSchedule.hydrate(repo);
    await settle();
    repo.sets.length = 0;
  }
  return { S, toasts, undo, repo };
}

/** Lets queued saves finish, without waiting for the frame a save waits for (the clock stays). */
export async function settle(): Promise<void> {
  // Imported here: the store's modules are loaded afresh for each test.
  const { hurryFrameWaits } = await import('../../shell/store/afterFrame');
  for (let i = 0; i < 4; i++) {
    await vi.advanceTimersByTimeAsync(0);
    hurryFrameWaits();
  }
  await vi.advanceTimersByTimeAsync(0);
}

export const shownToasts = (k: Kit) => get(k.toasts.toasts);
export const lastToast = (k: Kit) => shownToasts(k).at(-1)!;

/** Presses the last toast's "撤销" and lets the undo and its save finish. */
export async function pressUndo(k: Kit): Promise<void> {
  const action = lastToast(k).actions.find((a) => a.label === '撤销');
  if (!action) throw new Error('no undo action on ' + lastToast(k).text);
  await action.onAction();
  await settle();
}

export const at = (local: string) => new Date(local + '+08:00').toISOString();
