// The last sync status, for the rail and the sync card. The engine wiring writes into it.
import { get, writable } from 'svelte/store';
import { initialSyncStatus, type SyncStatus } from './engine';

const state = writable<SyncStatus>(initialSyncStatus());

export const useSyncStatus = {
  subscribe: state.subscribe,
  get: () => get(state),
  /** Merges the given status member by member (an earlier `choice` may stay). */
  set(status: Partial<SyncStatus>): void {
    state.update((s) => ({ ...s, ...status }));
  },
  /** Back to the engine's initial status (signed out, sync off). */
  reset(over: Partial<SyncStatus> = {}): void {
    state.set({ ...initialSyncStatus(), ...over });
  },
};
