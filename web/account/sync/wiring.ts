// Synchronisation in the main window: one engine for the signed-in account while sync is on,
// restarted on sign-in, sign-out and the switch; the stores' view and the way back into them; and
// the actions of the sync card and the rail.
import { derived, get, readable, type Readable } from 'svelte/store';
import { AuthStore } from '../authStore';
import { cloudClient } from '../cloudClient';
import { readToken } from '../tokens';
import { focusState, useFocus } from '../../planner/focus';
import type { FocusRecord } from '../../planner/focus/model';
import { goalsState, useGoals } from '../../planner/goals';
import { applyReminderStates, exportReminderStates, setReminderAdopter, useReminders } from '../../planner/reminders';
import type { ReminderItem } from '../../planner/reminders/items';
import { useSchedule } from '../../planner/store';
import { AppStore } from '../../shell/prefs/appStore';
import { openRepo } from '../../shell/store/openRepo';
import type { KvRepo } from '../../shell/store/kvRepo';
import { push } from '../../shell/toast/toastStore';
import { retireIds } from '../../shell/store/retiredIds';
import { syncCountsText, SYNC_TEXTS } from './display';
import { checkpointKey, createSyncEngine, initialSyncStatus, type SyncEngine, type SyncTransport } from './engine';
import { parseReminderId, toSyncId } from './ids';
import { countLiveByKind, ownershipKey, type KindCounts } from './ledger';
import { memoryPort, onMemoryPortChanged } from './memoryPort';
import { emptyState, type SyncRecord, type SyncStateView } from './model';
import { useSyncStatus } from './status';

export const DEVICE_KEY = 'sync_device';
export const SYNC_NOW_SPACING_MS = 2000;
/**
 * How long the quit waits for the engine's last merge and checkpoint (the native side waits for
 * every window's answer, at most 10 s). A checkpoint left unwritten costs nothing but a repeat: the
 * next start sends the same changes again with their old clocks.
 */
export const QUIT_SYNC_WAIT_MS = 600;
export const READINESS_KEYS = ['schedule', 'memory', 'prefs', 'goals', 'focus'] as const;
export type ReadinessKey = (typeof READINESS_KEYS)[number];

/** The account's id from the access token's payload; the signature is the service's to check. */
export function userKeyFromToken(token: string | null | undefined): string | null {
  if (!token) return null;
  const parts = token.split('.');
  if (parts.length < 2) return null;
  try {
    const b64 = parts[1].replace(/-/g, '+').replace(/_/g, '/');
    const padded = b64 + '='.repeat((4 - (b64.length % 4)) % 4);
    const bytes = Uint8Array.from(atob(padded), (c) => c.charCodeAt(0));
    const payload: unknown = JSON.parse(new TextDecoder().decode(bytes));
    const sub = (payload as { sub?: unknown })?.sub;
    return typeof sub === 'string' && sub !== '' ? sub : null;
  } catch {
    return null;
  }
}

export function makeDeviceId(random: () => number = Math.random): string {
  const digits = () => random().toString(36).split('.')[1] ?? '';
  return digits().slice(0, 8) + digits().slice(0, 4);
}

export async function syncDeviceId(kv: KvRepo): Promise<string> {
  const stored = await kv.get<unknown>(DEVICE_KEY);
  if (typeof stored === 'string' && stored !== '') return stored;
  const id = makeDeviceId() || `d${Date.now().toString(36)}`;
  await kv.set(DEVICE_KEY, id);
  return id;
}

export const transport: SyncTransport = {
  push: (body) =>
    cloudClient.authedJson('/v1/sync/push', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }),
  pull: (since, limit) => cloudClient.authedJson(`/v1/sync/pull?since=${Math.floor(since)}&limit=${Math.floor(limit)}`, { method: 'GET' }),
};

const asRecords = <T>(list: readonly T[]): SyncRecord[] => list as unknown as SyncRecord[];

/**
 * The reminder states as the same list while the reminder store's items are the same list: the
 * engine reuses its view of the stores only while every list it reads is the one it saw.
 */
let reminderExport: { items: unknown; states: SyncRecord[] } | null = null;
function reminderStates(): SyncRecord[] {
  const items = useReminders.get().items;
  if (reminderExport?.items !== items) reminderExport = { items, states: asRecords(exportReminderStates()) };
  return reminderExport.states;
}

export function getState(): SyncStateView {
  const s = useSchedule.get();
  const g = get(goalsState);
  const f = get(focusState);
  return {
    ...emptyState(),
    events: asRecords(s.events),
    todos: asRecords(s.todos),
    trash: asRecords(s.trash),
    slots: asRecords(s.slots),
    facts: memoryPort()?.facts() ?? [],
    reminders: reminderStates(),
    goals: asRecords(g.goals),
    goalTrash: asRecords(g.goalTrash),
    habits: asRecords(g.habits),
    habitTrash: asRecords(g.habitTrash),
    focus: asRecords(f.records),
  };
}

type Lists = Pick<SyncStateView, 'events' | 'todos' | 'trash' | 'slots' | 'facts' | 'goals' | 'goalTrash' | 'habits' | 'habitTrash' | 'focus'>;

type ScheduleParts = Parameters<typeof useSchedule.applySync>[0];
type GoalsParts = Parameters<typeof useGoals.applySync>[0];

/**
 * Installs every store's lists at once, then waits for their saves together. Installing a later
 * store only after an earlier one's save would put back lists read before that wait, over whatever
 * the user changed in it (a habit ticked, a fact remembered).
 */
function handToStores(v: Lists): Promise<void> {
  const memory = memoryPort();
  const saves = [
    useSchedule.applySync({ events: v.events, todos: v.todos, trash: v.trash, slots: v.slots } as unknown as ScheduleParts),
    memory?.applySync(v.facts),
    useGoals.applySync({ goals: v.goals, goalTrash: v.goalTrash, habits: v.habits, habitTrash: v.habitTrash } as unknown as GoalsParts),
    useFocus.applySync(v.focus as unknown as FocusRecord[]),
  ];
  return Promise.all(saves).then(() => undefined);
}

export async function applyState(view: SyncStateView): Promise<void> {
  const events = view.events.map((e) => ({ remindBeforeMin: 15, repeat: 'none', ...e }));
  const saving = handToStores({ ...view, events });
  applyReminderStates(view.reminders);
  await saving;
}

/** Calls back whenever one of the synchronised lists is replaced. */
export function subscribeStores(cb: () => void): () => void {
  // Only a replaced list counts; other members of the stores (views, drafts, flags) change often.
  const watch = <S>(store: Readable<S>, pick: (s: S) => unknown[]) => {
    let last: unknown[] | null = null;
    return store.subscribe((s) => {
      const now = pick(s);
      const prev = last;
      last = now;
      if (prev !== null && now.some((l, i) => l !== prev[i])) cb();
    });
  };
  const stops = [
    watch(useSchedule, (s) => [s.events, s.todos, s.trash, s.slots]),
    watch(useReminders, (s) => [s.items]),
    watch(goalsState, (s) => [s.goals, s.goalTrash, s.habits, s.habitTrash]),
    watch(focusState, (s) => [s.records]),
  ];
  const memory = memoryPort();
  if (memory) stops.push(memory.subscribe(cb));
  return () => stops.forEach((s) => s());
}

function unhydratedNow(): ReadinessKey[] {
  const memory = memoryPort();
  const ready: Record<ReadinessKey, boolean> = {
    schedule: useSchedule.get().hydrated,
    // Without a memory store there is nothing of it to wait for; its kind is held instead.
    memory: !memory || memory.hydrated(),
    prefs: AppStore.get().prefsHydrated,
    goals: get(goalsState).hydrated,
    focus: get(focusState).hydrated,
  };
  return READINESS_KEYS.filter((k) => !ready[k]);
}

/** The readiness keys of the synchronised stores not hydrated yet, following the stores. */
export const useUnhydratedStores: Readable<ReadinessKey[]> = readable<ReadinessKey[]>(unhydratedNow(), (set) => {
  const again = () => set(unhydratedNow());
  const stops = [useSchedule.subscribe(again), AppStore.subscribe(again), goalsState.subscribe(again), focusState.subscribe(again), onMemoryPortChanged(again)];
  const memory = memoryPort();
  if (memory?.onHydrated) stops.push(memory.onHydrated(again));
  return () => stops.forEach((s) => s());
});

export function canRun(): boolean {
  const app = AppStore.get();
  return cloudClient.enabled && AuthStore.get().authed && app.syncEnabled && !app.offline;
}

// ---- the current engine and its restarts ----

const NOTHING_HELD: ReadonlySet<string> = new Set();
const MEMORY_HELD: ReadonlySet<string> = new Set(['memory']);

let engine: SyncEngine | null = null;
let engineKey: string | null = null;
let chain: Promise<void> = Promise.resolve();
let lastSyncNow = 0;

export const currentEngine = (): SyncEngine | null => engine;

async function restart(): Promise<void> {
  const wanted = AuthStore.get().authed && AppStore.get().syncEnabled ? userKeyFromToken(readToken('mivo_token')) : null;
  if (wanted === engineKey) {
    await engine?.flush();
    return;
  }
  const old = engine;
  engine = null;
  engineKey = null;
  await old?.stop();
  if (wanted === null) {
    useSyncStatus.reset();
    return;
  }
  const kv = await openRepo();
  const device = await syncDeviceId(kv);
  const next = createSyncEngine({
    transport,
    kv,
    userKey: wanted,
    device,
    getState,
    applyState,
    subscribe: subscribeStores,
    ready: () => unhydratedNow().length === 0,
    canRun,
    onStatus: (s) => useSyncStatus.set(s),
    heldKinds: () => (memoryPort() ? NOTHING_HELD : MEMORY_HELD),
    onKnownIds: retireIds,
    onLoginOver: () => void AuthStore.expire(),
  });
  engine = next;
  engineKey = wanted;
  await next.start();
}

export function queueRestart(): Promise<void> {
  chain = chain.then(restart).catch((e) => {
    useSyncStatus.reset({ phase: 'error', failingSince: Date.now(), lastError: e instanceof Error ? e.message : String(e) });
    console.error('[sync] 起停失败', e);
  });
  return chain;
}

/** The reminder overlay: synchronised done, skipped and snoozed states shape the reminders built here. */
export function adoptSyncedReminder(item: ReminderItem): ReminderItem {
  const e = engine;
  if (!e) return item;
  const parts = parseReminderId(item.id);
  if (!parts) return item;
  const peeked = e.peek('reminder', `${parts.prefix}:${toSyncId(e.device, parts.ref)}:${parts.date}`);
  const state = peeked?.state;
  if (state !== 'done' && state !== 'skipped' && state !== 'snoozed') return item;
  const snoozeUntil = state === 'snoozed' && typeof peeked?.snoozeUntil === 'number' ? peeked.snoozeUntil : undefined;
  const note = typeof peeked?.note === 'string' ? peeked.note : item.note;
  return { ...item, state, snoozeUntil, note } as ReminderItem;
}

export function startSyncWiring(): () => void {
  let authed = AuthStore.get().authed;
  let syncEnabled = AppStore.get().syncEnabled;
  let offline = AppStore.get().offline;
  const stopAuth = AuthStore.subscribe((a) => {
    if (a.authed !== authed) {
      authed = a.authed;
      void queueRestart();
    }
  });
  const stopApp = AppStore.subscribe((s) => {
    if (s.syncEnabled !== syncEnabled) {
      syncEnabled = s.syncEnabled;
      offline = s.offline;
      void queueRestart();
      return;
    }
    if (offline && !s.offline) void engine?.flush();
    offline = s.offline;
  });
  // The engine's readiness follows the stores: once they are all read, sync starts on its own.
  const stopReady = useUnhydratedStores.subscribe((list) => {
    if (list.length === 0) void engine?.flush();
  });
  setReminderAdopter(adoptSyncedReminder);
  void queueRestart();
  return () => {
    stopAuth();
    stopApp();
    stopReady();
    setReminderAdopter(null);
    const old = engine;
    engine = null;
    engineKey = null;
    void old?.stop();
  };
}

/**
 * On quit: the engine stops, letting a merge in progress finish and writing its checkpoint, which
 * bypasses the stores' writers; the quit waits for that, but never longer than `waitMs`.
 */
export function stopSyncForQuit(waitMs: number = QUIT_SYNC_WAIT_MS): Promise<void> {
  const e = engine;
  if (!e) return Promise.resolve();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<void>((r) => (timer = setTimeout(r, waitMs)));
  const stopped = e.stop().catch((err) => console.warn('[sync] 退出时没能停好', err));
  return Promise.race([stopped, late]).finally(() => clearTimeout(timer));
}

// ---- actions ----

export function choose(bring: boolean): Promise<void> | void {
  return engine?.choose(bring);
}

export function bringRest(): Promise<void> | void {
  return engine?.bringRest();
}

/** Removes the items that belong to no account from this device, with an undo. */
export async function discardUnowned(): Promise<KindCounts | null> {
  const e = engine;
  if (!e) return null;
  const unowned = e.unowned();
  if (unowned.length === 0) return null;
  const state = getState();
  const counts = countLiveByKind(state, unowned);
  const gone = new Set(unowned.map((it) => ownershipKey(it.kind, it.id)));
  const keep = (kind: string) => (r: SyncRecord) => !gone.has(ownershipKey(kind, r.id));
  const goneTodos = new Set(unowned.filter((it) => it.kind === 'todo').map((it) => it.id));
  const removed: Lists = {
    events: state.events.filter((r) => !keep('event')(r)),
    todos: state.todos.filter((r) => !keep('todo')(r)),
    trash: state.trash.filter((r) => !keep('todo')(r)),
    slots: state.slots.filter((r) => !keep('slot')(r) || (typeof r.todoId === 'string' && goneTodos.has(r.todoId))),
    facts: state.facts.filter((r) => !keep('memory')(r)),
    goals: state.goals.filter((r) => !keep('goal')(r)),
    goalTrash: state.goalTrash.filter((r) => !keep('goal')(r)),
    habits: state.habits.filter((r) => !keep('habit')(r)),
    habitTrash: state.habitTrash.filter((r) => !keep('habit')(r)),
    focus: state.focus.filter((r) => !keep('focus')(r)),
  };
  const without = (list: SyncRecord[], drop: SyncRecord[]) => {
    const ids = new Set(drop.map((r) => r.id));
    return list.filter((r) => !ids.has(r.id));
  };
  const names = Object.keys(removed) as Array<keyof Lists>;
  const reduced = Object.fromEntries(names.map((n) => [n, without(state[n], removed[n])])) as Lists;
  await handToStores(reduced);
  push({
    text: SYNC_TEXTS.discarded(syncCountsText(counts)),
    icon: 'check',
    actionLabel: '撤销',
    undo: true,
    // Only what was removed comes back, into the lists as they are by then: whatever changed since
    // the discard stays.
    onAction: () => {
      const now = getState();
      const back = Object.fromEntries(
        names.map((n) => {
          const present = new Set(now[n].map((r) => r.id));
          return [n, [...removed[n].filter((r) => !present.has(r.id)), ...now[n]]];
        }),
      ) as Lists;
      return handToStores(back);
    },
  });
  void e.flush();
  return counts;
}

export function syncNow(t: number = Date.now()): boolean {
  const e = engine;
  if (!e) return false;
  const phase = useSyncStatus.get().phase;
  if (phase === 'syncing' || phase === 'needs-choice') return false;
  if (t - lastSyncNow < SYNC_NOW_SPACING_MS) return false;
  lastSyncNow = t;
  void e.flush();
  return true;
}

export async function purgeCloudCopy(): Promise<number> {
  if (AppStore.get().syncEnabled) throw new Error('先关掉同步');
  const answer = await cloudClient.authedJson<{ deleted?: unknown }>('/v1/sync/purge', { method: 'POST' });
  const key = userKeyFromToken(readToken('mivo_token'));
  if (key) await (await openRepo()).set(checkpointKey(key), null);
  return typeof answer.deleted === 'number' ? answer.deleted : 0;
}

/** Tests: makes `e` the current engine (as a restart would), or forgets it. */
export function setCurrentEngineForTests(e: SyncEngine | null): void {
  engine = e;
  engineKey = e?.userKey ?? null;
}

/** Tests: forget the engine, the chain and the spacing. */
export function resetSyncWiring(): void {
  engine = null;
  engineKey = null;
  chain = Promise.resolve();
  lastSyncNow = 0;
  useSyncStatus.reset(initialSyncStatus());
}
