import { get, writable, type Readable } from 'svelte/store';

/** The local model as the screens see it. In memory only: the files on disk are the truth. */
export interface LocalAiState {
  /** Runtime and model are installed. */
  ready: boolean;
  /** An install is running. */
  busy: boolean;
  /** The last reported percent; -1 = none yet. */
  pct: number;
  /** The last reported stage: "runtime", "model", "done", or "" before any. */
  stage: string;
  /** This build can download the model; false in a build without its addresses, which offers none. */
  downloadable: boolean;
}

export function createLocalAiStore() {
  const state = writable<LocalAiState>({ ready: false, busy: false, pct: -1, stage: '', downloadable: true });
  return {
    subscribe: state.subscribe as Readable<LocalAiState>['subscribe'],
    get: () => get(state),
    setReady(ready: boolean, downloadable?: boolean) {
      state.update((s) => ({ ...s, ready, downloadable: downloadable ?? s.downloadable }));
    },
    setProgress(pct: number, stage: string) {
      state.update((s) => ({ ...s, pct, stage }));
    },
    setBusy(busy: boolean) {
      state.update((s) => ({ ...s, busy }));
    },
  };
}

export type LocalAiStoreT = ReturnType<typeof createLocalAiStore>;

export const LocalAiStore: LocalAiStoreT = createLocalAiStore();
