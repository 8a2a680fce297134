import { get, writable, type Readable } from 'svelte/store';
import { isDataOwnerWindow, platform, safeLocalStorage, type Platform } from '../../platform/platform';
import { setWeekStart } from '../dates';
import { openRepo, SerialWriter, type KvRepo } from '../store';
import { push, type ToastOptions } from '../toast/toastStore';
import { measurePerf, track, trackFirstOpen } from '../telemetry';
import { keepTyped } from '../store/storedShape';
import { buildPrefsDocument, DEFAULT_HOTKEY, PREF_CHECKS, PREF_DEFAULTS, PREFS_KEY, type Prefs } from './prefs';
import { EMPTY_QUOTA, type Quota } from './quota';
import { applyTheme } from './theme';

export type View = 'today' | 'focus' | 'goals' | 'habits' | 'reminders' | 'settings';
export type Pane = 'cal' | 'list';
export type SettingsFocus = 'sync' | null;

export interface Route {
  reason: string;
  kind: 'cloud' | 'local';
}

export interface AppState extends Prefs {
  view: View;
  pane: Pane;
  /** The hot key combination actually in force. */
  activeHotkey: string;
  lastRoute: Route | null;
  quota: Quota;
  /** Ids of the last cloud turns already counted against the quota. */
  countedTurns: string[];
  prefsHydrated: boolean;
  offline: boolean;
  settingsFocus: SettingsFocus;
}

export const PANE_KEY = 'mivo:pane';
export const MAX_COUNTED_TURNS = 16;
export const PREFS_WRITER_LABEL = '偏好';
/** What `flushPrefs` rejects with when the write was refused rather than done. */
export const PREFS_NOT_WRITTEN = '偏好这次没有写盘(存着的偏好还没读出来)';
export const AUTOSTART_ALREADY_ON = '系统里已经是开着的';
export const AUTOSTART_NOT_WRITTEN = '没能写进桌面的自启动项 —— 可能是自启动文件夹写不进去';

// Store fields that are not preferences: a stored document never overrides them.
const STATE_ONLY: ReadonlySet<string> = new Set([
  'view',
  'pane',
  'activeHotkey',
  'lastRoute',
  'quota',
  'countedTurns',
  'prefsHydrated',
  'offline',
  'settingsFocus',
]);

export interface AppStoreDeps {
  platform: Pick<Platform, 'setMiniPos' | 'setAutostart' | 'isAutostartEnabled' | 'getActiveHotkey' | 'applyHotkey' | 'capabilities'>;
  openRepo: () => Promise<KvRepo>;
  toast: (options: ToastOptions) => void;
  track: typeof track;
  trackFirstOpen: () => void;
  measurePerf: (kind: 'view', start: number) => void;
  now: () => number;
  setWeekStart: (day: 0 | 1) => void;
  applyTheme: (appearance: string) => void;
  storage: Pick<typeof safeLocalStorage, 'get' | 'set'>;
  /** Whether the webview reports a network at load. */
  online: () => boolean;
  /**
   * This window applies the recorded hot key. Only one window may: both hydrate the preferences, and
   * two windows re-registering at once would undo each other's grabs.
   */
  ownsHotkey: boolean;
}

const defaultDeps: AppStoreDeps = {
  platform,
  openRepo,
  toast: push,
  track,
  trackFirstOpen,
  measurePerf,
  now: () => performance.now(),
  setWeekStart,
  applyTheme: (a) => applyTheme(a),
  storage: safeLocalStorage,
  online: () => typeof navigator === 'undefined' || navigator.onLine !== false,
  ownsHotkey: isDataOwnerWindow,
};

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const quiet = (p: Promise<unknown>) => void p.catch(() => {});

export function initialState(deps: Pick<AppStoreDeps, 'storage' | 'online'>): AppState {
  const pane = deps.storage.get(PANE_KEY);
  return {
    ...PREF_DEFAULTS,
    // Until the stored value is known the first-run dialog must not show.
    ftuDone: true,
    view: 'today',
    pane: pane ? (pane as Pane) : 'cal',
    activeHotkey: DEFAULT_HOTKEY,
    lastRoute: null,
    quota: { ...EMPTY_QUOTA },
    countedTurns: [],
    prefsHydrated: false,
    offline: !deps.online(),
    settingsFocus: null,
  };
}

export type AppStore = ReturnType<typeof createAppStore>;

export function createAppStore(overrides: Partial<AppStoreDeps> = {}) {
  const deps: AppStoreDeps = { ...defaultDeps, ...overrides };
  const state = writable<AppState>(initialState(deps));
  const getState = (): AppState => get(state);
  const patch = (p: Partial<AppState>) => state.update((s) => ({ ...s, ...p }));

  // Runs with the state as it is when the queued write comes up, so quick changes share one write.
  // Answers whether it wrote: a refused write is no failure for the writer, but no write either.
  async function savePrefs(read: () => AppState): Promise<boolean> {
    if (!read().prefsHydrated) {
      console.warn('[prefs] 偏好还没读出来,这次不写盘(免得用默认值盖掉存着的)');
      return false;
    }
    const repo = await deps.openRepo();
    await repo.set(PREFS_KEY, buildPrefsDocument(read()));
    return true;
  }
  const writer = new SerialWriter<[() => AppState], boolean>(savePrefs, PREFS_WRITER_LABEL);
  const queueWrite = (): Promise<void> => writer.run(getState).then(() => undefined);

  // What is shown is what got registered: the asked combination, the one kept from before, or
  // Alt+Space; nothing when the service took none of them.
  function applyHotkey(hotkey: string): void {
    deps.platform.applyHotkey(hotkey).then(
      (inForce) => patch({ activeHotkey: inForce }),
      (e) => {
        console.warn('[prefs] 全局快捷键一个也没注册上', e);
        patch({ activeHotkey: '' });
      },
    );
  }

  function reconcileAutostart(storedHasAutostart: boolean): void {
    const p = deps.platform;
    if (!storedHasAutostart) {
      quiet(p.setAutostart(getState().autostart));
      return;
    }
    quiet(
      p.isAutostartEnabled().then((on) => {
        if (on === undefined || on === null) return;
        if (on !== getState().autostart) patch({ autostart: on });
        if (on === true) return p.setAutostart(true);
      }),
    );
  }

  function applyStoredHotkey(hotkey: string): void {
    const p = deps.platform;
    if (hotkey === DEFAULT_HOTKEY || !deps.ownsHotkey) {
      quiet(
        p.getActiveHotkey().then((active) => {
          // "" is news too where keys can be grabbed: start-up registered nothing, so nothing is in force.
          if (active || p.capabilities.hotkey) patch({ activeHotkey: active });
        }),
      );
      return;
    }
    applyHotkey(hotkey);
  }

  async function hydratePrefs(): Promise<void> {
    const repo = await deps.openRepo();
    const found = await repo.get<unknown>(PREFS_KEY);
    // Members of the wrong type take their default; members the defaults do not know come along.
    const typed = keepTyped('prefs', PREFS_KEY, found, PREF_CHECKS);
    const stored = isRecord(found) ? typed : null;
    const taken: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(stored ?? {})) if (!STATE_ONLY.has(key)) taken[key] = value;
    state.update((s) => ({
      ...s,
      ...PREF_DEFAULTS,
      ...taken,
      ftuDone: stored && 'ftuDone' in stored ? (stored.ftuDone as boolean) : false,
      prefsHydrated: true,
    }));
    const s = getState();
    deps.applyTheme(s.appearance);
    if (s.startView !== 'today') patch({ view: s.startView });
    deps.setWeekStart(s.weekStart);
    quiet(deps.platform.setMiniPos(s.miniPos));
    reconcileAutostart(stored !== null && 'autostart' in stored);
    applyStoredHotkey(s.hotkey);
  }

  function setAutostartChecked(wanted: boolean): void {
    const p = deps.platform;
    quiet(
      p
        .setAutostart(wanted)
        .then(() => p.isAutostartEnabled())
        .then((on) => {
          if (on === undefined || on === null || on === wanted) return;
          patch({ autostart: on });
          deps.toast({ text: on ? AUTOSTART_ALREADY_ON : AUTOSTART_NOT_WRITTEN, icon: 'bell' });
        }),
    );
  }

  function setPrefs(change: Partial<Prefs>): Promise<void> {
    patch(change);
    if (change.miniPos !== undefined) quiet(deps.platform.setMiniPos(change.miniPos));
    if (change.appearance !== undefined) deps.applyTheme(change.appearance);
    if (typeof change.autostart === 'boolean') setAutostartChecked(change.autostart);
    const hotkey = change.hotkey;
    if (hotkey !== undefined && deps.ownsHotkey) applyHotkey(hotkey);
    // The writer reports a failed write itself; callers need not handle it.
    const written = queueWrite();
    quiet(written);
    return written;
  }

  function completeFtu(nickname: string): Promise<void> {
    deps.trackFirstOpen();
    deps.track('ftu_complete', { named: nickname.trim() !== '' });
    patch({ nickname, ftuDone: true });
    const written = queueWrite();
    quiet(written);
    return written;
  }

  function markEntered(): void {
    if (!getState().everEntered) void setPrefs({ everEntered: true });
  }

  function setView(view: View): void {
    const start = deps.now();
    patch({ view });
    deps.measurePerf('view', start);
  }

  function setPane(pane: Pane): void {
    patch({ pane });
    deps.storage.set(PANE_KEY, pane);
  }

  function setSettingsFocus(settingsFocus: SettingsFocus): void {
    patch({ settingsFocus });
  }

  function useOneQuota(): void {
    const q = getState().quota;
    if (q.plan !== 'free' || q.limit === null || q.used >= q.limit) return;
    patch({ quota: { ...q, used: q.used + 1 } });
  }

  // One turn counts once, however many model calls it makes.
  function noteRoute(route: Route, turnId?: string | null): void {
    patch({ lastRoute: route });
    if (route.kind !== 'cloud' || !turnId) return;
    const counted = getState().countedTurns;
    if (counted.includes(turnId)) return;
    patch({ countedTurns: [...counted, turnId].slice(-MAX_COUNTED_TURNS) });
    useOneQuota();
  }

  function setQuota(quota: Quota): void {
    patch({ quota });
  }

  function setOffline(offline: boolean): void {
    patch({ offline });
  }

  /**
   * Queues the preference write and waits for it. Rejects when it fails, and also when it was refused
   * (the stored preferences were never read): the caller must not take that for a written document.
   */
  async function flushPrefs(): Promise<void> {
    const written = await writer.run(getState);
    if (!written) throw new Error(PREFS_NOT_WRITTEN);
  }

  return {
    subscribe: state.subscribe as Readable<AppState>['subscribe'],
    get: getState,
    hydratePrefs,
    setPrefs,
    completeFtu,
    markEntered,
    setView,
    setPane,
    setSettingsFocus,
    noteRoute,
    useOneQuota,
    setQuota,
    setOffline,
    flushPrefs,
  };
}

/** This window's app store. */
export const AppStore: AppStore = createAppStore();

export const hydratePrefs = (): Promise<void> => AppStore.hydratePrefs();
export const setPrefs = (change: Partial<Prefs>): Promise<void> => AppStore.setPrefs(change);
export const completeFtu = (nickname: string): Promise<void> => AppStore.completeFtu(nickname);
export const markEntered = (): void => AppStore.markEntered();
export const setView = (view: View): void => AppStore.setView(view);
export const setPane = (pane: Pane): void => AppStore.setPane(pane);
export const noteRoute = (route: Route, turnId?: string | null): void => AppStore.noteRoute(route, turnId);
export const flushPrefs = (): Promise<void> => AppStore.flushPrefs();
