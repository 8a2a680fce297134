import { createNativeFocusHooks, hydrate as hydrateFocus, setFocusRecordHook, setFocusToastScheduler, startFocusTicker, useFocus } from '../planner/focus';
import { hydrate as hydrateGoals, setWeekStartGetter } from '../planner/goals';
import { platform } from '../platform/platform';
import type { FocusHooks, FocusPort } from './root/listeners';
import type { StartSteps } from './startSequence';
import type { RootHooks } from './root/services';
import type { WindowKind } from './windowKind';
import { SYNC_FEATURE } from './build';
import { AppStore, hydratePrefs } from './prefs/appStore';
import { track } from './telemetry';

// The start sequence's events carry one number each; anything else is not ours to send.
function trackStart(event: string, props: Record<string, number>): void {
  if (event === 'perf_launch') track('perf_launch', { cold_ms: props.cold_ms });
  else if (event === 'perf_memory') track('perf_memory', { mb: props.mb });
}

/**
 * The concrete steps of this build; each store wires its own step here as it lands. Absent so far:
 * the schedule hydrate, login methods, chat and memory hydrates, `startReminders`,
 * `startAttachmentGc`, `syncMe` and `startSyncWiring`.
 */
export function startSteps(kind: WindowKind): StartSteps {
  // Habit weeks follow this window's preference.
  setWeekStartGetter(() => AppStore.get().weekStart);
  const steps: StartSteps = {
    hydratePrefs,
    syncFeature: SYNC_FEATURE,
    track: trackStart,
  };
  if (kind === 'main') {
    steps.hydrateGoals = () => hydrateGoals();
    steps.hydrateFocus = () => hydrateFocus();
    steps.processMemoryMb = () => platform.processMemoryMb();
  }
  return steps;
}

// The focus-end toast and the pomodoro notification share what the native side accepted, so both
// come from one pair made over the platform.
function focusHooks(): FocusHooks {
  let pair: ReturnType<typeof createNativeFocusHooks> | null = null;
  const native = (port: FocusPort) => (pair ??= createNativeFocusHooks(port));
  return {
    startFocusTicker: () => startFocusTicker(),
    setFocusToastScheduler(port) {
      setFocusToastScheduler(native(port).scheduler);
      return () => setFocusToastScheduler(null);
    },
    setFocusRecordHook(port) {
      setFocusRecordHook(native(port).recordHook);
      return () => setFocusRecordHook(null);
    },
    stop: () => useFocus.stop(),
  };
}

/**
 * The later stores' parts of the main window's listeners. Absent so far: the chat (mini-bar text,
 * Ctrl+N) and the schedule (mini-bar drafts and removals).
 */
export function rootHooks(kind: WindowKind): RootHooks {
  return kind === 'main' ? { focus: focusHooks() } : {};
}
