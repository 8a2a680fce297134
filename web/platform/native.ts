import type { MivoBridge } from './bridge';
import { isMobilePlatform } from './detect';
import {
  EV_LOCAL_AI_PROGRESS,
  EV_MINI_TOGGLED,
  EV_OPEN_SETTINGS,
  EV_PAUSE_REMINDERS,
  EV_QUIT_REQUESTED,
  EV_REMOVE_ITEM,
  EV_SAY,
  EV_TOAST_ACTION,
  EV_TOKEN_CHANGED,
  EV_WINDOW_FOCUS,
  EV_DRAG_DROP,
} from './events';
import { subscribe } from './listen';
import { answerAdds, requestAdd, type EventPort } from './miniAdd';
import { isOpenableUrl, OPENER_REFUSED } from './opener';
import { splitReminderAction } from './reminderAction';
import type {
  Capabilities,
  ExactAlarmStatus,
  LocalAiEndpoint,
  LocalAiStatus,
  NativeActions,
  NativeQuietHours,
  Platform,
  RemoveKind,
  StoredTokens,
  TokenName,
  Unlisten,
  UpdateCheckResult,
} from './types';

// The facade over the injected bridge. Every call carries a JSON object body, `{}` when the command
// takes nothing. What the native side answers, command by command:
//
//   set_mini_pos {pos}                         -> null
//   set_tray_care {text: string|null, count}   -> null
//   set_tray_today {items: string[]}           -> null
//   get_active_hotkey {}                       -> "Alt+Space" | "Ctrl+Alt+Space" | ""
//   process_memory_mb {}                       -> number (MiB)
//   notify_reminder_native {id, kind, title, body, intrusive} -> null
//   schedule_focus_toast {atMs, title, body}   -> null
//   cancel_focus_toast {}                      -> null
//   local_ai_status {}                         -> {runtime_ready, model_ready, running, base_url, downloadable}
//   local_ai_install {} -> null;  local_ai_stop {} -> null
//   local_ai_start {}                          -> {base_url, api_key} (the key of this start of the server)
//
//   plugin:notification|is_permission_granted {}        -> boolean
//   plugin:notification|request_permission {}           -> "granted" | "denied" | "default"
//   plugin:notification|notify {title, body, extra?}    -> null
//   plugin:updater|check {}                             -> null (up to date) | {version, ...}
//   plugin:updater|download_and_install {version}       -> null, after the signature has verified
//   plugin:process|restart {}                           -> does not come back
//   plugin:autostart|enable {} / disable {}             -> null
//   plugin:autostart|is_enabled {}                      -> boolean
//   plugin:window|get_all_windows {}                    -> string[] (window labels)
//   plugin:window|hide|show|unminimize|set_focus {label} -> null
//   plugin:window|set_drawn_area {label, rects: [{x, y, width, height, radius}]} -> null
//   plugin:global-shortcut|unregister_all {}            -> null
//   plugin:global-shortcut|register {shortcut}          -> null; rejects when it cannot be registered
//   "window://drag-drop" {label, paths, position}       <- files dropped on a window that takes drops itself
//   plugin:opener|open_url {url}                        -> null
//   plugin:downloads|save <raw bytes; name in "x-name"> -> string (the name the saved file got)
//   plugin:secrets|get_all {}                           -> {mivo_token, mivo_refresh} (text or null)
//   plugin:secrets|set {name, value} / delete {name}    -> null; then "mivo://token-changed" {name}
//   plugin:mivo-notify|<command> (phones only; never called on the desktop)
//
// The native side toggles the mini bar itself on a hot-key press, so no page-side handler is attached
// to a registered shortcut.

type Args = Record<string, unknown>;

const DEFAULT_REMINDER_TITLE = 'Mivo 提醒';
const FALLBACK_HOTKEY_SHOWN = 'Alt+Space';
/** Rejection text when the native side answers a start without its address or key. */
export const LOCAL_AI_BAD_ANSWER = '离线引擎的回答不完整';

function field(payload: unknown, key: string): unknown {
  return payload !== null && typeof payload === 'object' ? (payload as Record<string, unknown>)[key] : undefined;
}

/** "Ctrl+Win+K" -> "ctrl+super+k": the shortcut service's spelling. */
export function normaliseAccel(accel: string): string {
  return accel
    .split('+')
    .map((part) => (part === 'Win' ? 'super' : part))
    .join('+')
    .toLowerCase();
}

export interface NativeOptions {
  /** Phone build of the shell; decided once, when the object is made. */
  mobile?: boolean;
}

export function createNativePlatform(bridge: MivoBridge, opts: NativeOptions = {}): Platform {
  const mobile = opts.mobile ?? isMobilePlatform();
  const capabilities: Capabilities = Object.freeze({
    tray: !mobile,
    hotkey: !mobile,
    autostart: !mobile,
    updater: !mobile,
    mini: !mobile,
    localAi: !mobile,
    nativeReminders: mobile,
  });
  const label = bridge.windowLabel;

  const call = <T = unknown>(command: string, args: Args = {}): Promise<T> => bridge.invoke<T>(command, args);

  const listen = (event: string, handler: (payload: unknown) => unknown): Unlisten =>
    subscribe((deliver) => bridge.listen(event, deliver), handler);

  const port: EventPort = { listen, emit: (event, payload) => bridge.emit(event, payload) };

  /** For events that carry nothing: the payload is ignored. */
  const signal = (event: string) => (cb: () => unknown) => listen(event, () => cb());

  // Phone-only calls of the app's own notification plugin: never fatal, logged and answered empty.
  async function phone<T>(command: string, args: Args, empty: T): Promise<T> {
    try {
      return await call<T>('plugin:mivo-notify|' + command, args);
    } catch (e) {
      console.info('[mivo-notify] ' + command + ' 不可用', e);
      return empty;
    }
  }

  async function ensureNotifyPermission(): Promise<boolean> {
    if ((await call<boolean>('plugin:notification|is_permission_granted')) === true) return true;
    return (await call<string>('plugin:notification|request_permission')) === 'granted';
  }

  const plainNotify = (args: Args) => call<void>('plugin:notification|notify', args).then(() => {});

  async function showMain(): Promise<void> {
    const labels = await call<unknown>('plugin:window|get_all_windows');
    if (!Array.isArray(labels) || !labels.includes('main')) return;
    await call('plugin:window|show', { label: 'main' });
    await call('plugin:window|unminimize', { label: 'main' });
    await call('plugin:window|set_focus', { label: 'main' });
  }

  const hideWindow = () => call('plugin:window|hide', { label }).then(() => {});

  // The combination this window last put in force; until it has, the start-up outcome is.
  let hotkeyInForce: string | null = null;
  let hotkeyQueue: Promise<unknown> = Promise.resolve();

  // Unregisters everything, then tries the asked combination, the one that was working before, and
  // Alt+Space, in that order; answers the one registered, as it was written. When none takes,
  // nothing is registered and the service's error comes through.
  async function applyHotkeyNow(accel: string): Promise<string> {
    const before = hotkeyInForce ?? (await call<unknown>('get_active_hotkey').catch(() => ''));
    await call('plugin:global-shortcut|unregister_all');
    hotkeyInForce = '';
    const tries: string[] = [];
    for (const t of [accel, typeof before === 'string' ? before : '', FALLBACK_HOTKEY_SHOWN]) {
      if (t && !tries.some((x) => normaliseAccel(x) === normaliseAccel(t))) tries.push(t);
    }
    let failure: unknown;
    for (const t of tries) {
      try {
        await call('plugin:global-shortcut|register', { shortcut: normaliseAccel(t) });
        hotkeyInForce = t;
        return t;
      } catch (e) {
        failure = e;
      }
    }
    throw failure;
  }

  return {
    kind: 'native',
    capabilities,

    async syncNativeReminders(items) {
      if (!capabilities.nativeReminders || items.length === 0) return;
      await phone('sync_reminders', { items }, null);
    },
    async setNativeQuietHours(quiet: NativeQuietHours) {
      if (!capabilities.nativeReminders) return;
      await phone('set_quiet_hours', { quiet }, null);
    },
    async drainNativeActions() {
      if (!capabilities.nativeReminders) return { actions: [] };
      const answer = await phone<NativeActions>('drain_native_actions', {}, { actions: [] });
      return Array.isArray(field(answer, 'actions')) ? answer : { actions: [] };
    },
    async cancelAllNativeReminders() {
      if (!capabilities.nativeReminders) return;
      await phone('cancel_all_reminders', {}, null);
    },
    exactAlarm: {
      async status(): Promise<ExactAlarmStatus> {
        const none = { supported: false, canSchedule: false };
        if (!mobile) return none;
        return phone<ExactAlarmStatus>('exact_alarm_status', {}, none);
      },
      async openSettings() {
        if (!mobile) return;
        await phone('open_exact_alarm_settings', {}, null);
      },
    },

    async notify(title, body) {
      if (await ensureNotifyPermission()) await plainNotify({ title, body });
    },
    async notifyReminder(args) {
      if (!(await ensureNotifyPermission())) return;
      const title = args.title || DEFAULT_REMINDER_TITLE;
      try {
        await call('notify_reminder_native', {
          id: args.id,
          kind: args.kind,
          title,
          body: args.body,
          intrusive: args.intrusive ?? false,
        });
      } catch {
        // Without the actionable toast the user still gets told, only without buttons.
        await plainNotify({ title, body: args.body, extra: { id: args.id } });
      }
    },
    async scheduleFocusToast({ at, title, body }) {
      try {
        await call('schedule_focus_toast', { atMs: at, title, body });
        return true;
      } catch {
        return false;
      }
    },
    async cancelFocusToast() {
      await call('cancel_focus_toast').catch(() => {});
    },
    async processMemoryMb() {
      try {
        const mb = await call<unknown>('process_memory_mb');
        return typeof mb === 'number' && Number.isFinite(mb) && mb > 0 ? mb : 0;
      } catch {
        return 0;
      }
    },
    getActiveHotkey: () => call<string>('get_active_hotkey'),
    onReminderAction(cb) {
      return listen(EV_TOAST_ACTION, (payload) => {
        const parsed = splitReminderAction(payload);
        if (parsed) cb(parsed.id, parsed.action);
      });
    },

    setTrayToday: (items) => call('set_tray_today', { items }).then(() => {}),
    setTrayCare: (text, count) => call('set_tray_care', { text: text ?? null, count: count ?? 0 }).then(() => {}),
    onOpenSettings: signal(EV_OPEN_SETTINGS),

    localAi: {
      status: () => call<LocalAiStatus>('local_ai_status'),
      install: () => call('local_ai_install').then(() => {}),
      onProgress(cb) {
        return listen(EV_LOCAL_AI_PROGRESS, (payload) => {
          const stage = field(payload, 'stage');
          const percent = field(payload, 'percent');
          if (typeof stage === 'string' && typeof percent === 'number') cb(stage, percent);
        });
      },
      async start(): Promise<LocalAiEndpoint> {
        const answer = await call<unknown>('local_ai_start');
        const baseUrl = field(answer, 'base_url');
        const apiKey = field(answer, 'api_key');
        if (typeof baseUrl !== 'string' || !baseUrl || typeof apiKey !== 'string' || !apiKey) {
          throw LOCAL_AI_BAD_ANSWER;
        }
        return { baseUrl, apiKey };
      },
      stop: () => call('local_ai_stop').then(() => {}),
    },

    secrets: {
      async readAll(): Promise<StoredTokens> {
        const got = await call<unknown>('plugin:secrets|get_all');
        const text = (k: TokenName) => {
          const v = field(got, k);
          return typeof v === 'string' && v ? v : null;
        };
        return { mivo_token: text('mivo_token'), mivo_refresh: text('mivo_refresh') };
      },
      write: (name, value) => call('plugin:secrets|set', { name, value }).then(() => {}),
      remove: (name) => call('plugin:secrets|delete', { name }).then(() => {}),
      onChanged(cb) {
        return listen(EV_TOKEN_CHANGED, (payload) => {
          const name = field(payload, 'name');
          if (name === 'mivo_token' || name === 'mivo_refresh') cb(name);
        });
      },
    },

    async checkUpdate(): Promise<UpdateCheckResult> {
      try {
        const found = await call<unknown>('plugin:updater|check');
        const version = field(found, 'version');
        if (typeof version !== 'string' || !version) return 'latest';
        return {
          version,
          async apply() {
            await call('plugin:updater|download_and_install', { version });
            await call('plugin:process|restart');
          },
        };
      } catch {
        // Also the answer of a build without an update channel.
        return 'unavailable';
      }
    },
    async appVersion() {
      try {
        const v = await call<unknown>('plugin:app|version');
        return typeof v === 'string' && v ? v : null;
      } catch {
        return null;
      }
    },
    setAutostart: (on) => call(on ? 'plugin:autostart|enable' : 'plugin:autostart|disable').then(() => {}),
    async isAutostartEnabled() {
      try {
        const on = await call<unknown>('plugin:autostart|is_enabled');
        return typeof on === 'boolean' ? on : undefined;
      } catch {
        return undefined;
      }
    },

    onFileDrop(cb) {
      return listen(EV_DRAG_DROP, (payload) => {
        const paths = field(payload, 'paths');
        if (field(payload, 'label') !== label || !Array.isArray(paths)) return;
        const files = paths.filter((p): p is string => typeof p === 'string' && p !== '');
        if (files.length) cb(files);
      });
    },
    onFocusLost(cb) {
      return listen(EV_WINDOW_FOCUS, (payload) => {
        if (field(payload, 'label') === label && field(payload, 'focused') === false) cb();
      });
    },
    setDrawnArea: (rects) => call('plugin:window|set_drawn_area', { label, rects }).then(() => {}),
    saveDownload: (fileName, bytes) => bridge.invoke<string>('plugin:downloads|save', bytes, { headers: { 'x-name': encodeURIComponent(fileName) } }),
    hideWindow,
    showMain,

    async sayInMain(text) {
      await bridge.emit(EV_SAY, text);
      await showMain();
      await hideWindow();
    },
    onSayFromMini(cb) {
      return listen(EV_SAY, (payload) => cb(typeof payload === 'string' ? payload : String(payload ?? '')));
    },
    addDraftInMain: (draft, source) => requestAdd(port, draft, source),
    onAddDraftFromMini: (cb) => answerAdds(port, cb),
    removeInMain: (kind, id) => bridge.emit(EV_REMOVE_ITEM, { kind, id }),
    onRemoveFromMini(cb) {
      return listen(EV_REMOVE_ITEM, (payload) => {
        const id = field(payload, 'id');
        if (typeof id !== 'string' || !id) return;
        const kind: RemoveKind = field(payload, 'kind') === 'todo' ? 'todo' : 'event';
        cb(kind, id);
      });
    },

    setMiniPos: (pos) => call('set_mini_pos', { pos }).then(() => {}),
    applyHotkey(accel) {
      // One change at a time: two overlapping unregister-then-register runs would leave a stale
      // grab behind, or report a combination that the other run has just released.
      const run = hotkeyQueue.then(() => applyHotkeyNow(accel));
      hotkeyQueue = run.catch(() => {});
      return run;
    },
    async openExternal(url) {
      if (!isOpenableUrl(url)) throw OPENER_REFUSED;
      await call('plugin:opener|open_url', { url });
    },

    onPauseReminders: signal(EV_PAUSE_REMINDERS),
    onQuitRequested: signal(EV_QUIT_REQUESTED),
    onMiniToggled: signal(EV_MINI_TOGGLED),
  };
}
