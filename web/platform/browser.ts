import { inert } from './listen';
import { MINI_ADD_FAILED } from './miniAdd';
import { isOpenableUrl, OPENER_REFUSED } from './opener';
import { SCHEDULE_NOT_READY, scheduleActions, type ScheduleActions } from './scheduleHook';
import { LOCAL_AI_ABSENT, NO_CAPABILITIES, type LocalAiEndpoint, type Platform, type StoredTokens } from './types';
import { isMiniWindow } from './values';

// The substitute that lets the whole front end run in a plain browser: desktop services are inert or
// logged, and the mini bar's hand-offs act on this page directly.

export const SAY_KEY = 'mivo:say';
export const NO_LOCAL_ENGINE = '浏览器模式没有离线引擎';

export interface BrowserDeps {
  isMini?: boolean;
  /** Leaves the mini page for the main page. */
  reload?: () => void;
  openTab?: (url: string) => void;
  session?: () => Storage | null;
  schedule?: () => ScheduleActions | null;
}

/** Drops the hash (the mini page's mark) and loads the page again as the main page. */
export function leaveMiniPage(
  loc: Pick<Location, 'pathname' | 'search' | 'reload'> = location,
  hist: Pick<History, 'replaceState'> = history,
): void {
  hist.replaceState(null, '', loc.pathname + loc.search);
  loc.reload();
}

function defaultSession(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

export function createBrowserPlatform(deps: BrowserDeps = {}): Platform {
  const isMini = deps.isMini ?? isMiniWindow;
  const reload = deps.reload ?? (() => leaveMiniPage());
  const openTab = deps.openTab ?? ((url: string) => void window.open(url, '_blank', 'noopener,noreferrer'));
  const session = deps.session ?? defaultSession;
  const schedule = deps.schedule ?? scheduleActions;
  const tokens: StoredTokens = { mivo_token: null, mivo_refresh: null };

  async function showMain(): Promise<void> {
    if (isMini) reload();
  }

  return {
    kind: 'mock',
    capabilities: NO_CAPABILITIES,

    async syncNativeReminders() {},
    async setNativeQuietHours() {},
    async drainNativeActions() {
      return { actions: [] };
    },
    async cancelAllNativeReminders() {},
    exactAlarm: {
      async status() {
        return { supported: false, canSchedule: false };
      },
      async openSettings() {},
    },

    async notify(title, body) {
      console.log('[mock notify]', title, body);
    },
    async notifyReminder(args) {
      console.log('[mock notifyReminder]', args.title, args.body, args.intrusive ? '(intrusive)' : '(quiet)');
    },
    async scheduleFocusToast() {
      return false;
    },
    async cancelFocusToast() {},
    async processMemoryMb() {
      return 0;
    },
    async getActiveHotkey() {
      return 'Alt+Space';
    },
    onReminderAction: inert,

    async setTrayToday(items) {
      console.log('[mock setTrayToday]', items);
    },
    async setTrayCare(text, count) {
      console.log('[mock setTrayCare]', text, count);
    },
    onOpenSettings: inert,

    localAi: {
      async status() {
        return { ...LOCAL_AI_ABSENT };
      },
      async install() {
        console.log('[mock localAi.install]');
      },
      onProgress: inert,
      async start(): Promise<LocalAiEndpoint> {
        throw new Error(NO_LOCAL_ENGINE);
      },
      async stop() {},
    },

    // A plain browser has no protected store: the tokens live in this page's memory only, so a reload
    // signs out rather than leaving them in web storage.
    secrets: {
      async readAll() {
        return { ...tokens };
      },
      async write(name, value) {
        tokens[name] = value;
      },
      async remove(name) {
        tokens[name] = null;
      },
      onChanged: inert,
    },

    async checkUpdate() {
      return 'unavailable';
    },
    async appVersion() {
      return null;
    },
    async setAutostart(on) {
      console.log('[mock autostart]', on);
    },
    async isAutostartEnabled() {
      return undefined;
    },

    async hideWindow() {
      console.log('[mock hideWindow]');
    },
    showMain,

    async sayInMain(text) {
      // The main page is this same tab after the reload; the text waits for it in session storage.
      try {
        session()?.setItem(SAY_KEY, text);
      } catch {
        /* ignored */
      }
      await showMain();
    },
    onSayFromMini(cb) {
      let text: string | null = null;
      try {
        const s = session();
        text = s?.getItem(SAY_KEY) ?? null;
        s?.removeItem(SAY_KEY);
      } catch {
        /* ignored */
      }
      if (text === null) return () => {};
      const carried = text;
      const timer = setTimeout(() => cb(carried), 0);
      return () => clearTimeout(timer);
    },
    async addDraftInMain(draft, source) {
      const s = schedule();
      if (!s) throw new Error(MINI_ADD_FAILED);
      const id = s.addDraft(draft, source);
      if (typeof id !== 'string' || !id) throw new Error(MINI_ADD_FAILED);
      return id;
    },
    onAddDraftFromMini: inert,
    async removeInMain(kind, id) {
      const s = schedule();
      if (!s) throw new Error(SCHEDULE_NOT_READY);
      if (kind === 'todo') s.deleteTodo(id);
      else s.deleteEvent(id);
    },
    onRemoveFromMini: inert,

    async setMiniPos(pos) {
      console.log('[mock setMiniPos]', pos);
    },
    async applyHotkey(accel) {
      console.log('[mock hotkey]', accel);
      return accel;
    },
    async openExternal(url) {
      if (!isOpenableUrl(url)) throw OPENER_REFUSED;
      openTab(url);
    },

    onPauseReminders: inert,
    onQuitRequested: inert,
    onMiniToggled: inert,
  };
}
