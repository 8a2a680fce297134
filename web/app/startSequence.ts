import type { WindowKind } from '../platform/windowKind';

// The page's start sequence. Each step belongs to the store or service that owns it; until that
// module exists the step is absent and simply skipped, so the order here is the contract.

type Step = () => Promise<unknown> | unknown;

export interface StartSteps {
  // Hydrations in both windows.
  hydratePrefs?: Step;
  hydrateSchedule?: Step;
  loadMethods?: Step;
  // Hydrations in the main window only.
  hydrateChat?: Step;
  hydrateMemory?: Step;
  hydrateGoals?: Step;
  hydrateFocus?: Step;
  // Main window services, one after another.
  startReminders?: Step;
  startAttachmentGc?: Step;
  track?: (event: string, props: Record<string, number>) => void;
  processMemoryMb?: () => Promise<number>;
  // Both windows.
  syncMe?: Step;
  // Main window, when the sync feature is on.
  startSyncWiring?: Step;
  syncFeature?: boolean;
  /** Milliseconds since the page began loading. */
  sinceLoad?: () => number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  setRepeat?: (fn: () => void, ms: number) => unknown;
}

export const MEMORY_FIRST_SAMPLE_MS = 60_000;
export const MEMORY_SAMPLE_EVERY_MS = 600_000;

function settle(step: Step | undefined): Promise<unknown> {
  if (!step) return Promise.resolve();
  try {
    return Promise.resolve(step());
  } catch (e) {
    return Promise.reject(e);
  }
}

/**
 * Runs the start sequence of one window. Hydrations run together and a failed one neither stops the
 * others nor is retried. A rejection of `startReminders` does not keep the later steps (clean-up,
 * launch telemetry, memory sampling, account refresh, sync wiring) from running: none of them needs
 * the engine. It still surfaces once they are started, as the rejection of the returned promise,
 * which reaches the crash hooks as an unhandled rejection.
 */
export async function runStartSequence(kind: WindowKind, s: StartSteps): Promise<void> {
  const hydrations: Array<Step | undefined> = [s.hydratePrefs, s.hydrateSchedule, s.loadMethods];
  if (kind === 'main') hydrations.push(s.hydrateChat, s.hydrateMemory, s.hydrateGoals, s.hydrateFocus);
  await Promise.allSettled(hydrations.map(settle));

  let failed: { error: unknown } | null = null;
  if (kind === 'main') {
    await settle(s.startReminders).catch((error) => {
      console.error('[start] 提醒没能启动,其余的照常开始', error);
      failed = { error };
    });
    void settle(s.startAttachmentGc).catch(() => {});
    const sinceLoad = s.sinceLoad ?? (() => performance.now());
    s.track?.('perf_launch', { cold_ms: Math.round(sinceLoad()) });
    scheduleMemorySamples(s);
  }

  void settle(s.syncMe).catch(() => {});

  if (kind === 'main' && (s.syncFeature ?? true)) void settle(s.startSyncWiring).catch(() => {});
  if (failed) throw (failed as { error: unknown }).error;
}

function scheduleMemorySamples(s: StartSteps): void {
  const { processMemoryMb, track } = s;
  if (!processMemoryMb) return;
  const sample = () => {
    processMemoryMb()
      .then((mb) => {
        if (mb > 0) track?.('perf_memory', { mb });
      })
      .catch(() => {});
  };
  const setTimer = s.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const setRepeat = s.setRepeat ?? ((fn, ms) => setInterval(fn, ms));
  setTimer(() => {
    sample();
    setRepeat(sample, MEMORY_SAMPLE_EVERY_MS);
  }, MEMORY_FIRST_SAMPLE_MS);
}
