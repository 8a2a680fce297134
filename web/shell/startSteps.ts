import { createNativeFocusHooks, hydrate as hydrateFocus, setFocusRecordHook, setFocusToastScheduler, startFocusTicker, useFocus } from '../planner/focus';
import { hydrate as hydrateGoals, setGoalTodosSource, setWeekStartGetter } from '../planner/goals';
import { ItemDraftSchema } from '../planner/draft';
import type { ItemSource } from '../planner/schedule';
import { useSchedule } from '../planner/store';
import { startReminders } from '../planner/reminders';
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
 * login methods, chat and memory hydrates,
 * `startAttachmentGc`, `syncMe` and `startSyncWiring`.
 */
export function startSteps(kind: WindowKind): StartSteps {
  // Habit weeks follow this window's preference.
  setWeekStartGetter(() => AppStore.get().weekStart);
  const steps: StartSteps = {
    hydratePrefs,
    hydrateSchedule: () => useSchedule.hydrate(),
    syncFeature: SYNC_FEATURE,
    track: trackStart,
  };
  if (kind === 'main') {
    // Goals count as reached through their linked to-dos.
    setGoalTodosSource(() => useSchedule.get().todos);
    steps.hydrateGoals = () => hydrateGoals();
    steps.hydrateFocus = () => hydrateFocus();
    steps.startReminders = () => startReminders();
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
 * Ctrl+N).
 */
export function rootHooks(kind: WindowKind): RootHooks {
  return kind === 'main' ? { focus: focusHooks(), schedule: scheduleHooks() } : {};
}

// Drafts arrive from the other window as plain JSON: check their shape before they reach the store,
// so a malformed one comes back to the mini bar as a clear error instead of a broken record.
function scheduleHooks(): NonNullable<RootHooks['schedule']> {
  return {
    addDraft(draft, source) {
      const parsed = ItemDraftSchema.safeParse(draft);
      if (!parsed.success) throw new Error(`草稿不完整: ${parsed.error.issues[0]?.message ?? ''}`);
      return useSchedule.addDraft(parsed.data, (source ?? undefined) as ItemSource | undefined);
    },
    deleteTodo: (id) => useSchedule.deleteTodo(id),
    deleteEvent: (id) => useSchedule.deleteEvent(id),
  };
}
