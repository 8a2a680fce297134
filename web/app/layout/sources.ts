// What the layouts read from stores that live elsewhere (app store, account, local model, focus, sync,
// toasts). Each source starts with a neutral value that renders correctly on its own; the owning store
// calls `connect` (or `set`) with its own readable, and the layouts follow it from then on.
import { derived, get, writable, type Readable } from 'svelte/store';
import {
  SYNC_TEXTS,
  syncBadgeLabel,
  syncDisplay,
  syncNowBlocked,
  syncTip,
  type DisplayOptions,
} from '../../account/sync/display';
import { initialSyncStatus, type SyncStatus } from '../../account/sync/engine';

export interface Source<T> extends Readable<T> {
  set(value: T): void;
  /** Follows `from` instead of the current value or connection; returns the disconnect function. */
  connect(from: Readable<T>): () => void;
}

function source<T>(initial: T): Source<T> {
  const w = writable(initial);
  let stop: (() => void) | null = null;
  return {
    subscribe: w.subscribe,
    set(value) {
      stop?.();
      stop = null;
      w.set(value);
    },
    connect(from) {
      stop?.();
      const unsubscribe = from.subscribe((v) => w.set(v));
      const mine = () => {
        unsubscribe();
        if (stop === mine) stop = null;
      };
      stop = mine;
      return mine;
    },
  };
}

export interface RouteInfo {
  reason: string;
  kind: 'cloud' | 'local';
}

/** The app store's fields that the layouts show. */
export interface LayoutApp {
  view: string;
  offline: boolean;
  privacyMode: boolean;
  syncEnabled: boolean;
  nickname: string;
  lastRoute: RouteInfo | null;
}

export type QuotaLevel = 'noaccount' | 'pro' | 'unknown' | 'out' | 'near' | 'half' | 'ample';

/** Today's quota as the ring draws it: `quotaLevel`, `quotaRemaining` and `quotaPercent` of that share. */
export interface RailQuota {
  level: QuotaLevel;
  remaining: number | null;
  percent: number | null;
}

/** The running focus session as the badge needs it; `elapsedMs` is counted up to the session's last tick. */
export interface RailFocusSession {
  plannedMs: number | null;
  paused: boolean;
  elapsedMs: number;
}

export interface RailFocus {
  active: RailFocusSession | null;
  breakAt: number | null;
}

export interface SyncTipParts {
  k: string;
  v: string;
  d: string;
  cta?: string;
}

/** The sync state as the rail's button shows it (`syncDisplay`, `syncBadgeLabel`, `syncTip`, `syncNowBlocked`). */
export interface RailSync {
  display: string;
  text: string;
  foot: string;
  tip: SyncTipParts;
  blocked: string | null;
  busyText: string;
}

export interface LayoutToast {
  text: string;
  icon: string;
  ms: number;
}

export interface LayoutActions {
  setView(view: string): void;
  setSettingsFocus(focus: string): void;
  openLogin(): void;
  /** Starts a manual sync; true when it was started. */
  syncNow(): boolean | Promise<boolean>;
  pushToast(toast: LayoutToast): void;
}

// The app's own view state until the app store connects: the rail can switch views on its own.
const localApp = writable<LayoutApp>({
  view: 'today',
  offline: false,
  privacyMode: false,
  syncEnabled: false,
  nickname: '',
  lastRoute: null,
});
export const appSource = source<LayoutApp>(get(localApp));
appSource.connect(localApp);
export const accountSource = source<{ authed: boolean }>({ authed: false });
export const localAiSource = source<{ ready: boolean }>({ ready: false });
export const focusSource = source<RailFocus>({ active: null, breakAt: null });
/** Height of the on-screen keyboard while it is open on a phone, in px. */
export const keyboardInsetSource = source<number>(0);

export const quotaSource = source<RailQuota>({ level: 'noaccount', remaining: null, percent: null });
// Until the account store feeds the quota, a signed-in user has no known share.
quotaSource.connect(
  derived(accountSource, ($a): RailQuota => ({ level: $a.authed ? 'unknown' : 'noaccount', remaining: null, percent: null })),
);

/** The sync button before any sync engine runs: no account, switched off, or on but never synced. */
export function idleSyncView(authed: boolean, syncEnabled: boolean): RailSync {
  return railSyncView(syncEnabled, initialSyncStatus(), Date.now(), { authed });
}

/** The rail's view of a sync status: display, texts, badge, hover card and the refusal of a manual sync. */
export function railSyncView(enabled: boolean, status: SyncStatus, now: number, opt: DisplayOptions): RailSync {
  const { display, text } = syncDisplay(enabled, status, now, opt);
  return {
    display,
    text,
    foot: syncBadgeLabel(display, status.lastOkAt, now),
    tip: syncTip(display, status, now),
    blocked: syncNowBlocked(display),
    busyText: SYNC_TEXTS.busy,
  };
}

export const syncSource = source<RailSync>(idleSyncView(false, false));
syncSource.connect(derived([accountSource, appSource], ([$a, $app]) => idleSyncView($a.authed, $app.syncEnabled)));

let settingsFocus = '';
/** The settings section asked for last, until the app store takes this over. */
export function pendingSettingsFocus(): string {
  return settingsFocus;
}

const defaultActions: LayoutActions = {
  setView(view) {
    localApp.update((a) => ({ ...a, view }));
  },
  setSettingsFocus(focus) {
    settingsFocus = focus;
  },
  openLogin() {
    // No account store in this build yet: there is no login dialog to open.
  },
  syncNow() {
    return false;
  },
  pushToast(toast) {
    console.info('[toast]', toast.text);
  },
};

let actions: LayoutActions = { ...defaultActions };

/** The owning stores hand in their actions; the layouts call them through `layoutActions`. */
export function connectLayoutActions(partial: Partial<LayoutActions>): void {
  actions = { ...actions, ...partial };
}

/** Back to the built-in actions (tests). */
export function resetLayoutActions(): void {
  actions = { ...defaultActions };
}

export const layoutActions: LayoutActions = {
  setView: (v) => actions.setView(v),
  setSettingsFocus: (f) => actions.setSettingsFocus(f),
  openLogin: () => actions.openLogin(),
  syncNow: () => actions.syncNow(),
  pushToast: (t) => actions.pushToast(t),
};
