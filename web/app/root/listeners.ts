import type { Platform, RemoveKind, Unlisten } from '../../platform/types';

// The root's window listeners and native-event wiring. Hooks into stores that are not part of this
// build yet are optional: without them their listener is simply not installed.

export const TELEMETRY_FLUSH_MS = 60_000;

/** The online/offline flag: set at once and on every change the browser reports. */
export function installOnlineFlag(win: Window, setOffline: (offline: boolean) => void): () => void {
  const apply = () => setOffline(win.navigator.onLine === false);
  win.addEventListener('online', apply);
  win.addEventListener('offline', apply);
  apply();
  return () => {
    win.removeEventListener('online', apply);
    win.removeEventListener('offline', apply);
  };
}

/** Ctrl+N (Meta does not count) starts a new chat, even while typing in a text field. */
export function installNewChatShortcut(win: Window, newSession: () => unknown, setView: (v: 'today') => void): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (!e.ctrlKey || e.metaKey || (e.key !== 'n' && e.key !== 'N')) return;
    e.preventDefault();
    newSession();
    setView('today');
  };
  win.addEventListener('keydown', onKey);
  return () => win.removeEventListener('keydown', onKey);
}

/**
 * The main window's one telemetry flush path: once a minute, whenever the window is hidden, when the
 * page is left, and when the app is asked to quit. The windows of this app are hidden rather than
 * unloaded, so the page's "pagehide" alone would almost never fire.
 */
export function installTelemetryFlush(
  win: Window,
  flush: () => unknown,
  onQuitRequested?: (cb: () => void) => Unlisten | void,
): () => void {
  const send = () => void flush();
  const doc = win.document;
  const onVisibility = () => {
    if (doc.visibilityState === 'hidden') send();
  };
  win.addEventListener('pagehide', send);
  doc.addEventListener('visibilitychange', onVisibility);
  const every = win.setInterval(send, TELEMETRY_FLUSH_MS);
  const stopQuit = onQuitRequested?.(send);
  return () => {
    win.removeEventListener('pagehide', send);
    doc.removeEventListener('visibilitychange', onVisibility);
    win.clearInterval(every);
    if (typeof stopQuit === 'function') stopQuit();
  };
}

export interface SayHooks {
  /** `sendMode` then `submitMode` of the login gate, with the gate's current visibility. */
  submitMode: () => 'draft' | 'send';
  setDraft: (text: string) => unknown;
  send: (text: string) => unknown;
}

/** Text handed over by the mini bar: shown in today's chat, as a draft when it cannot go out now. */
export function handleSayFromMini(text: string, hooks: SayHooks, setView: (v: 'today') => void): void {
  const said = text.trim();
  if (!said) return;
  const mode = hooks.submitMode();
  setView('today');
  if (mode === 'draft') hooks.setDraft(said);
  else hooks.send(said);
}

export interface ScheduleHooks {
  /** Answers the new id, or a promise of it when the add must wait for the schedule to be read. */
  addDraft: (draft: unknown, source: unknown) => string | null | undefined | Promise<string | null | undefined>;
  deleteTodo: (id: string) => unknown;
  deleteEvent: (id: string) => unknown;
}

export type FocusPort = Pick<Platform, 'scheduleFocusToast' | 'cancelFocusToast' | 'notifyReminder'>;

export interface FocusHooks {
  startFocusTicker: () => Unlisten | void;
  /** Installs the focus store's done-toast operations over the platform's focus toast; answers the removal. */
  setFocusToastScheduler: (platform: FocusPort) => Unlisten | void;
  /** Installs the end-of-pomodoro notification over the platform's `notifyReminder`; answers the removal. */
  setFocusRecordHook: (platform: FocusPort) => Unlisten | void;
  stop: () => unknown;
}

export function removeFromMini(kind: RemoveKind | string, id: string, hooks: Pick<ScheduleHooks, 'deleteTodo' | 'deleteEvent'>): void {
  if (kind === 'todo') hooks.deleteTodo(id);
  else hooks.deleteEvent(id);
}
