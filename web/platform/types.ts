// The shape of `platform`, shared by the native facade and the browser substitute.

export type Unlisten = () => void;

export interface Capabilities {
  readonly tray: boolean;
  readonly hotkey: boolean;
  readonly autostart: boolean;
  readonly updater: boolean;
  readonly mini: boolean;
  readonly localAi: boolean;
  readonly nativeReminders: boolean;
}

export interface NotifyReminderArgs {
  id: string;
  kind: string;
  title?: string;
  body: string;
  intrusive?: boolean;
}

export interface FocusToastArgs {
  /** Epoch milliseconds at which the toast is due. */
  at: number;
  title: string;
  body: string;
}

export interface LocalAiStatus {
  runtime_ready: boolean;
  model_ready: boolean;
  running: boolean;
  base_url: string;
  /** This build can download what is missing (it was given the addresses); false: it has no offline model to offer. */
  downloadable: boolean;
}

/**
 * Where the running local model server answers, and the key this start of it was given: every
 * request to it carries "Authorization: Bearer " + `apiKey`, so no other program can use it.
 */
export interface LocalAiEndpoint {
  baseUrl: string;
  apiKey: string;
}

export interface ExactAlarmStatus {
  supported: boolean;
  canSchedule: boolean;
}

export type UpdateCheckResult = 'latest' | 'unavailable' | { version: string; apply: () => Promise<void> };

/** Quiet hours as the phone plugin takes them: "HH:mm" texts, null when unset. */
export interface NativeQuietHours {
  start: string | null;
  end: string | null;
}

export interface NativeActions {
  actions: unknown[];
}

export type RemoveKind = 'todo' | 'event';

/** The two account tokens kept in the platform's protected per-user store. */
export type TokenName = 'mivo_token' | 'mivo_refresh';
export type StoredTokens = Record<TokenName, string | null>;

/** A box of the page in its own pixels, with its corner radius. */
export interface DrawnRect {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

export interface Platform {
  readonly kind: 'native' | 'mock';
  readonly capabilities: Capabilities;

  syncNativeReminders(items: unknown[]): Promise<void>;
  setNativeQuietHours(quiet: NativeQuietHours): Promise<void>;
  drainNativeActions(): Promise<NativeActions>;
  cancelAllNativeReminders(): Promise<void>;
  readonly exactAlarm: {
    status(): Promise<ExactAlarmStatus>;
    openSettings(): Promise<void>;
  };

  notify(title: string, body: string): Promise<void>;
  notifyReminder(args: NotifyReminderArgs): Promise<void>;
  scheduleFocusToast(args: FocusToastArgs): Promise<boolean>;
  cancelFocusToast(): Promise<void>;
  processMemoryMb(): Promise<number>;
  getActiveHotkey(): Promise<string>;
  /** cb(id, action) for every click on a native reminder toast. */
  onReminderAction(cb: (id: string, action: string) => void): Unlisten;

  setTrayToday(items: string[]): Promise<void>;
  setTrayCare(text?: string | null, count?: number): Promise<void>;
  onOpenSettings(cb: () => void): Unlisten;

  readonly localAi: {
    status(): Promise<LocalAiStatus>;
    install(): Promise<void>;
    onProgress(cb: (stage: string, percent: number) => void): Unlisten;
    /** Resolves with the local server's base address and the key of this start. */
    start(): Promise<LocalAiEndpoint>;
    stop(): Promise<void>;
  };

  /** The account tokens' protected store (never local storage). */
  readonly secrets: {
    readAll(): Promise<StoredTokens>;
    write(name: TokenName, value: string): Promise<void>;
    remove(name: TokenName): Promise<void>;
    /** cb(name) whenever any window changed a token. */
    onChanged(cb: (name: TokenName) => void): Unlisten;
  };

  checkUpdate(): Promise<UpdateCheckResult>;
  /** The shell's application version; null where there is no shell (plain browser). */
  appVersion(): Promise<string | null>;
  setAutostart(on: boolean): Promise<void>;
  isAutostartEnabled(): Promise<boolean | undefined>;

  /** Only inside the shell: cb(paths) for files dropped on this window, when the shell takes its drops. */
  onFileDrop?(cb: (paths: string[]) => void): Unlisten;
  /** Only inside the shell: the parts of this see-through window that its page draws on. */
  setDrawnArea?(rects: DrawnRect[]): Promise<void>;
  /**
   * Only inside the shell: writes a file into the user's download folder, never over another one.
   * Resolves with the name the file got once it is on disk; rejects with the reason.
   */
  saveDownload?(fileName: string, bytes: Uint8Array): Promise<string>;
  /** Only inside the shell: cb() when this window loses the focus. */
  onFocusLost?(cb: () => void): Unlisten;
  hideWindow(): Promise<void>;
  showMain(): Promise<void>;

  sayInMain(text: string): Promise<void>;
  onSayFromMini(cb: (text: string) => void): Unlisten;
  /** Resolves with the new item's id once the main window has added it. */
  addDraftInMain(draft: unknown, source?: unknown): Promise<string>;
  /**
   * The callback runs the add and returns the new id (or throws); it may answer with a promise when
   * the add must first wait for the schedule to be read.
   */
  onAddDraftFromMini(cb: (draft: unknown, source: unknown) => string | null | undefined | Promise<string | null | undefined>): Unlisten;
  removeInMain(kind: RemoveKind, id: string): Promise<void>;
  onRemoveFromMini(cb: (kind: RemoveKind, id: string) => void): Unlisten;

  setMiniPos(pos: string): Promise<void>;
  /** Resolves with the combination in force. */
  applyHotkey(accel: string): Promise<string>;
  openExternal(url: string): Promise<void>;

  onPauseReminders(cb: () => void): Unlisten;
  /** The program quits once every window's callbacks have returned and what they return has settled. */
  onQuitRequested(cb: () => unknown): Unlisten;
  onMiniToggled(cb: () => void): Unlisten;
}

export const NO_CAPABILITIES: Capabilities = Object.freeze({
  tray: false,
  hotkey: false,
  autostart: false,
  updater: false,
  mini: false,
  localAi: false,
  nativeReminders: false,
});

export const LOCAL_AI_ABSENT: LocalAiStatus = Object.freeze({
  runtime_ready: false,
  model_ready: false,
  running: false,
  base_url: '',
  downloadable: false,
});
