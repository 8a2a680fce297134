import { derived } from 'svelte/store';
import { platform } from '../../platform/platform';
import { localAiSource } from '../../shell/layout/sources';
import { push } from '../../shell/toast/toastStore';
import { createLocalAi } from './runtime';
import { LocalAiStore } from './store';

// The page's one instance, on the real platform and the app's toaster.
const localAi = createLocalAi({ platform, store: LocalAiStore, toast: push });

export const {
  readLocalAiStatus,
  refreshLocalAiReady,
  startLocalAi,
  installLocalAi,
  localAiBaseUrl,
  localAiApiKey,
  localAiHeaders,
} = localAi;

/** Whether this platform can run the local model at all (the desktop shell). */
export const localAiAvailable = (): boolean => platform.capabilities.localAi;

/** The rail and the other screens follow `ready` from here on; it is read once at once. Answers the disconnect. */
export function connectLocalAi(): () => void {
  const stop = localAiSource.connect(derived(LocalAiStore, (s) => ({ ready: s.ready })));
  void refreshLocalAiReady();
  return stop;
}
