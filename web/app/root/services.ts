import type { Readable } from 'svelte/store';
import type { Platform, UpdateCheckResult } from '../../platform/types';
import type { Prefs } from '../../shell/prefs/prefs';
import type { ToastOptions } from '../../shell/toast/toastStore';
import { handleSayFromMini, installTelemetryFlush, removeFromMini, type FocusHooks, type SayHooks, type ScheduleHooks } from './listeners';
import { writersIdle } from '../../shell/store/serialWriter';
import { watchPrivacySync } from './privacySync';
import { checkForUpdate, type UpdateOfferStoreT } from './updateOffer';

/** The later stores' parts of the root's wiring; each is absent until its store is part of the build. */
export interface RootHooks {
  say?: SayHooks;
  schedule?: ScheduleHooks;
  focus?: FocusHooks;
  /** Starts a new chat session (Ctrl+N). */
  newSession?: () => unknown;
}

type MainPlatform = Pick<
  Platform,
  | 'onSayFromMini'
  | 'onAddDraftFromMini'
  | 'onRemoveFromMini'
  | 'onOpenSettings'
  | 'onQuitRequested'
  | 'scheduleFocusToast'
  | 'cancelFocusToast'
  | 'notifyReminder'
  | 'checkUpdate'
>;

export interface MainServiceDeps {
  win: Window;
  platform: MainPlatform;
  installCrashHooks: (win: Window) => () => void;
  prefs: Readable<Prefs & { prefsHydrated: boolean }>;
  setPrefs: (patch: Partial<Prefs>) => unknown;
  setView: (view: 'today' | 'settings') => void;
  toast: (o: ToastOptions) => void;
  flushTelemetry: () => unknown;
  mobile: boolean;
  updates: Pick<UpdateOfferStoreT, 'offer'>;
  checkUpdate?: () => Promise<UpdateCheckResult>;
}

/** The main window's listeners and services, in their start order; answers one stop for all of them. */
export function startMainServices(hooks: RootHooks, d: MainServiceDeps): () => void {
  const stops: Array<() => void> = [];
  const keep = (stop: unknown) => {
    if (typeof stop === 'function') stops.push(stop as () => void);
  };

  keep(d.installCrashHooks(d.win));
  keep(watchPrivacySync({ prefs: d.prefs, setPrefs: d.setPrefs, toast: d.toast, mobile: d.mobile }));
  const say = hooks.say;
  if (say) keep(d.platform.onSayFromMini((text) => handleSayFromMini(String(text ?? ''), say, d.setView)));
  const schedule = hooks.schedule;
  if (schedule) {
    keep(d.platform.onAddDraftFromMini((draft, source) => schedule.addDraft(draft, source)));
    keep(d.platform.onRemoveFromMini((kind, id) => removeFromMini(kind, id, schedule)));
  }
  keep(installTelemetryFlush(d.win, d.flushTelemetry, (cb) => d.platform.onQuitRequested(cb)));
  keep(d.platform.onOpenSettings(() => d.setView('settings')));
  const focus = hooks.focus;
  if (focus) {
    keep(focus.startFocusTicker());
    keep(focus.setFocusToastScheduler(d.platform));
    keep(focus.setFocusRecordHook(d.platform));
  }
  // The quit waits for this, however long the writes take: every change the screen has shown, and
  // the ended focus session's record, is stored before the program ends.
  keep(
    d.platform.onQuitRequested(() => {
      focus?.stop();
      return writersIdle();
    }),
  );
  void checkForUpdate(d.checkUpdate ?? (() => d.platform.checkUpdate()), d.updates, d.toast);

  return () => {
    for (const stop of stops.splice(0).reverse()) stop();
  };
}
