import { createNativeFocusHooks, hydrate as hydrateFocus, setFocusRecordHook, setFocusToastScheduler, startFocusTicker, useFocus } from '../planner/focus';
import { hydrate as hydrateGoals, setGoalTodosSource, setWeekStartGetter } from '../planner/goals';
import { AuthStore } from '../account/authStore';
import { hydrateMemory, registerMemoryStore } from '../assistant/memory';
import { flushChat, useChat } from '../assistant/chat';
import { loginGateVisible, sendMode, submitMode } from '../account/gate';
import { gateInput } from '../account/useLoginGate';
import { get } from 'svelte/store';
import { localAiSource } from './layout/sources';
import { connectSyncToRail } from './links/railLink';
import { currentEngine, startSyncWiring, stopSyncForQuit } from '../account/sync/wiring';
import { startAttachmentGc } from '../account/attachments';
import { clearAllData, registerClearAllStop } from '../account/export/clearAll';
import { provideStoreFlush } from '../account/export/storePorts';
import { registerSettingsPorts } from '../account/settings/ports';
import { runningEngine } from '../planner/reminders/store';
import { ItemDraftSchema, ItemSourceSchema } from '../planner/draft';
import type { ItemSource } from '../planner/schedule';
import { useSchedule } from '../planner/store';
import { startReminders } from '../planner/reminders';
import { platform } from '../platform/platform';
import { MINI_ADD_TIMEOUT_MS } from '../platform/miniAdd';
import type { FocusHooks, FocusPort } from './root/listeners';
import type { StartSteps } from './startSequence';
import type { RootHooks } from './root/services';
import type { WindowKind } from '../platform/windowKind';
import { SYNC_FEATURE } from '../shell/build';
import { AppStore, hydratePrefs } from '../shell/prefs/appStore';
import { track } from '../shell/telemetry';

// The start sequence's events carry one number each; anything else is not ours to send.
function trackStart(event: string, props: Record<string, number>): void {
  if (event === 'perf_launch') track('perf_launch', { cold_ms: props.cold_ms });
  else if (event === 'perf_memory') track('perf_memory', { mb: props.mb });
}

/**
 * The concrete steps of this build; each store wires its own step here as it lands. Absent so far:
 * the chat hydrate.
 */
export function startSteps(kind: WindowKind): StartSteps {
  // Habit weeks follow this window's preference.
  setWeekStartGetter(() => AppStore.get().weekStart);
  const steps: StartSteps = {
    hydratePrefs,
    hydrateSchedule: () => useSchedule.hydrate(),
    loadMethods: () => AuthStore.loadMethods(),
    syncMe: () => AuthStore.syncMe(),
    syncFeature: SYNC_FEATURE,
    track: trackStart,
  };
  if (kind === 'main') {
    // Goals count as reached through their linked to-dos.
    setGoalTodosSource(() => useSchedule.get().todos);
    // The assistant and synchronisation reach the facts through the store from the start; reads
    // before the facts are in say so instead of showing none.
    registerMemoryStore();
    steps.hydrateMemory = () => hydrateMemory();
    steps.hydrateChat = () => useChat.hydrate();
    // The export writes the chat's pending state first, like every other store's.
    provideStoreFlush('chat', flushChat);
    steps.hydrateGoals = () => hydrateGoals();
    steps.hydrateFocus = () => hydrateFocus();
    steps.startReminders = () =>
      startReminders().then(() => {
        registerClearAllStop('reminders', () => runningEngine()?.stop());
      });
    // The settings' data section exports and clears through these; the export (JSON, ICS, ZIP
    // builders) loads on its first use.
    registerSettingsPorts({
      data: { exportAll: async () => (await import('../account/export/exportAll')).exportAll(), clearAllData: () => clearAllData() },
    });
    steps.startAttachmentGc = () => startAttachmentGc().then((stop) => registerClearAllStop('attachmentGc', stop));
    steps.processMemoryMb = () => platform.processMemoryMb();
    steps.startSyncWiring = () => {
      connectSyncToRail();
      const stopWiring = startSyncWiring();
      // Clearing waits until the engine has stopped and written its last progress.
      registerClearAllStop('sync', async () => {
        await currentEngine()?.stop();
        stopWiring();
      });
      // The quit waits for the answer: the last merge and checkpoint land before the process ends.
      platform.onQuitRequested(() => stopSyncForQuit());
    };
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
  return kind === 'main' ? { focus: focusHooks(), schedule: scheduleHooks(), say: sayHooks(), newSession: () => useChat.newSession() } : {};
}

// Text handed over by the mini bar goes to the chat, or waits in the composer while it cannot be sent.
function sayHooks(): NonNullable<RootHooks['say']> {
  return {
    submitMode() {
      const auth = AuthStore.get();
      const app = AppStore.get();
      const mode = sendMode({ cloudEnabled: auth.enabled, authed: auth.authed, localReady: get(localAiSource).ready });
      return submitMode({ gateVisible: loginGateVisible(gateInput(auth, app)), mode });
    },
    setDraft: (text) => useChat.setDraft(text),
    // A hand-over that could not be sent waits in the composer instead of being lost.
    send: async (text) => {
      if ((await useChat.send(text)) === false && !useChat.get().draft) useChat.setDraft(text);
    },
  };
}

/** How long a mini-bar add may wait for the schedule to be read: it must answer before the bar gives up. */
export const MINI_WAIT_MS = MINI_ADD_TIMEOUT_MS - 1000;
export const SCHEDULE_NOT_READY_TEXT = '日程还没读完,这条没加上,稍后再试';
export const SCHEDULE_READ_ONLY_TEXT = '本地日程没读出来,这次加不进去,请重启看看';

// Answers true once the stored lists are in; false when the read failed (nothing would be saved)
// or took longer than the bar waits (it would report a timeout for an item that then appears).
type Readiness = 'ready' | 'read-only' | 'late';

function scheduleReady(waitMs: number | null): Promise<Readiness> {
  if (useSchedule.get().hydrated) return Promise.resolve('ready');
  const read = useSchedule.whenHydrated().then((ok): Readiness => (ok ? 'ready' : 'read-only'));
  if (waitMs === null) return read;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<Readiness>((resolve) => (timer = setTimeout(() => resolve('late'), waitMs)));
  return Promise.race([read, late]).finally(() => clearTimeout(timer));
}

// Drafts and their source arrive from the other window as plain JSON: check their shape before they
// reach the store, so a malformed one comes back to the mini bar as a clear error instead of a broken
// record. An add that arrives before the stored lists are in waits for them: added earlier, it would
// be answered as saved and then vanish under the hydrated lists.
function scheduleHooks(waitMs: number = MINI_WAIT_MS): NonNullable<RootHooks['schedule']> {
  const removeWhenReady = (what: string, remove: () => void) =>
    void scheduleReady(null).then((state) => {
      if (state === 'ready') remove();
      else console.warn(`[schedule] 迷你条要删的${what}没删:本地日程没读出来`);
    });
  return {
    addDraft(draft, source) {
      const parsed = ItemDraftSchema.safeParse(draft);
      if (!parsed.success) throw new Error(`草稿不完整: ${parsed.error.issues[0]?.message ?? ''}`);
      let from: ItemSource | undefined;
      if (source !== null && source !== undefined) {
        const checked = ItemSourceSchema.safeParse(source);
        if (!checked.success) throw new Error(`来源不对: ${checked.error.issues[0]?.message ?? ''}`);
        from = checked.data;
      }
      if (useSchedule.get().hydrated) return useSchedule.addDraft(parsed.data, from);
      // Refused with the plain text, as commands are, so the bar shows just the reason.
      return scheduleReady(waitMs).then((state) => {
        if (state === 'read-only') return Promise.reject(SCHEDULE_READ_ONLY_TEXT);
        if (state === 'late') return Promise.reject(SCHEDULE_NOT_READY_TEXT);
        return useSchedule.addDraft(parsed.data, from);
      });
    },
    deleteTodo: (id) => removeWhenReady('待办', () => useSchedule.deleteTodo(id)),
    deleteEvent: (id) => removeWhenReady('日程', () => useSchedule.deleteEvent(id)),
  };
}
