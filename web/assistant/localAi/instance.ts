import { platform } from '../../platform/platform';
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
  localAiStartFailure,
  localAiApiKey,
  localAiHeaders,
} = localAi;

/** Whether this platform can run the local model at all (the desktop shell). */
export const localAiAvailable = (): boolean => platform.capabilities.localAi;
