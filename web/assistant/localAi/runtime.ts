import type { LocalAiEndpoint, LocalAiStatus, Platform } from '../../platform/types';
import { LOCAL_AI_ABSENT } from '../../platform/types';
import type { ToastOptions } from '../../shell/toast/toastStore';
import type { LocalAiStoreT } from './store';
import { installFailedText, LOCAL_AI_READY_TOAST } from './texts';

export interface LocalAiDeps {
  platform: Pick<Platform, 'localAi'>;
  store: Pick<LocalAiStoreT, 'setReady' | 'setProgress' | 'setBusy'>;
  toast: (o: ToastOptions) => void;
}

function rejectionText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return '';
}

/** Why the last start gave no server: what the chat tells the user in place of "try later". */
export type LocalStartFailure =
  | { kind: 'missing' }
  | { kind: 'timeout' }
  | { kind: 'memory'; reason: string }
  | { kind: 'failed'; reason: string };

const START_FAILED = '启动离线引擎失败: ';
// The kernel ends a process whose memory it cannot give with SIGKILL: while the model loads, that
// is how a machine without the room for it ends the server.
const OUT_OF_MEMORY = /内存|out of memory|cannot allocate|failed to allocate|bad_alloc|信号 9\)/i;

/** The start's rejection text (the native command's, or any other) sorted by what the user can do. */
export function startFailureOf(text: string): LocalStartFailure {
  if (text.includes('离线组件尚未下载')) return { kind: 'missing' };
  if (text.includes('启动超时')) return { kind: 'timeout' };
  const reason = (text.startsWith(START_FAILED) ? text.slice(START_FAILED.length) : text).trim() || '没有说明原因';
  return OUT_OF_MEMORY.test(text) ? { kind: 'memory', reason } : { kind: 'failed', reason };
}

/** The page's side of the local model: one start and one install at a time, shared by all callers. */
export function createLocalAi(deps: LocalAiDeps) {
  let known: LocalAiEndpoint | null = null;
  let failure: LocalStartFailure | null = null;
  let starting: Promise<string | null> | null = null;
  let installing: Promise<boolean> | null = null;

  async function readLocalAiStatus(): Promise<LocalAiStatus> {
    try {
      return await deps.platform.localAi.status();
    } catch {
      return { ...LOCAL_AI_ABSENT };
    }
  }

  async function refreshLocalAiReady(): Promise<boolean> {
    const s = await readLocalAiStatus();
    const ready = s.runtime_ready && s.model_ready;
    deps.store.setReady(ready, s.downloadable === true);
    return ready;
  }

  // A server that stopped or died since is started again (with a new key) instead of being used on.
  // When the status cannot be read, the known server is assumed to be still there.
  async function knownStillRuns(): Promise<boolean> {
    try {
      return (await deps.platform.localAi.status()).running;
    } catch {
      return true;
    }
  }

  async function startLocalAi(): Promise<string | null> {
    if (known) {
      if (await knownStillRuns()) return known.baseUrl;
      known = null;
    }
    if (starting) return starting;
    const run = (async () => {
      try {
        if (!(await refreshLocalAiReady())) {
          failure = { kind: 'missing' };
          return null;
        }
        const endpoint = await deps.platform.localAi.start();
        known = endpoint;
        failure = null;
        return endpoint.baseUrl;
      } catch (e) {
        failure = startFailureOf(rejectionText(e));
        return null;
      }
    })();
    starting = run;
    void run.finally(() => {
      if (starting === run) starting = null;
    });
    return run;
  }

  function installLocalAi(): Promise<boolean> {
    if (installing) return installing;
    const run = (async () => {
      deps.store.setBusy(true);
      deps.store.setProgress(0, '');
      const unlisten = deps.platform.localAi.onProgress((stage, percent) => deps.store.setProgress(percent, stage));
      try {
        await deps.platform.localAi.install();
        deps.store.setReady(true);
        deps.toast({ text: LOCAL_AI_READY_TOAST, icon: 'check' });
        return true;
      } catch (e) {
        deps.toast({ text: installFailedText(rejectionText(e)), icon: 'bell' });
        return false;
      } finally {
        unlisten();
        deps.store.setBusy(false);
        installing = null;
      }
    })();
    installing = run;
    return run;
  }

  return {
    readLocalAiStatus,
    refreshLocalAiReady,
    startLocalAi,
    installLocalAi,
    localAiBaseUrl: (): string | null => known?.baseUrl ?? null,
    /** Why the last start gave no server; none after a start that worked or before any. */
    localAiStartFailure: (): LocalStartFailure | null => failure,
    localAiApiKey: (): string | null => known?.apiKey ?? null,
    localAiHeaders: (): Record<string, string> => (known ? { Authorization: `Bearer ${known.apiKey}` } : {}),
  };
}

export type LocalAi = ReturnType<typeof createLocalAi>;
