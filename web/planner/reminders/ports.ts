// Everything the reminders store and its wiring reach outside the planner, in one record so a test
// can stand in for the platform, the clock, the repository and the other stores.
import { platform, type Platform } from '../../platform/platform';
import { AppStore, type View } from '../../shell/prefs/appStore';
import type { Prefs } from '../../shell/prefs/prefs';
import { openRepo, type KvRepo } from '../../shell/store';
import { push, type ToastOptions } from '../../shell/toast/toastStore';
import { track } from '../../shell/telemetry';
import { cachedWeatherLine, fetchWeatherLine } from '../brief/weather';
import { useSchedule, type UseSchedule } from '../store';

export type ReminderPlatform = Pick<
  Platform,
  | 'capabilities'
  | 'notify'
  | 'notifyReminder'
  | 'showMain'
  | 'setTrayToday'
  | 'setTrayCare'
  | 'onReminderAction'
  | 'onPauseReminders'
  | 'syncNativeReminders'
  | 'setNativeQuietHours'
  | 'drainNativeActions'
>;

export type ReminderSchedule = Pick<
  UseSchedule,
  'subscribe' | 'get' | 'toggleTodo' | 'toggleEventDone' | 'postponeTodo' | 'postponeAllUndone'
>;

export interface ReminderPorts {
  platform: ReminderPlatform;
  openRepo: () => Promise<KvRepo>;
  schedule: ReminderSchedule;
  prefs: () => Pick<Prefs, 'nickname' | 'focusOnDue'>;
  setView: (view: View) => void;
  toast: (options: ToastOptions) => void;
  track: typeof track;
  fetchWeatherLine: (city: string) => Promise<string>;
  cachedWeatherLine: (city?: string) => string;
  now: () => number;
  /** The window whose key presses, focus and visibility count. */
  win: Window | null;
}

const defaults = (): ReminderPorts => ({
  platform,
  openRepo,
  schedule: useSchedule,
  prefs: () => AppStore.get(),
  setView: (view) => AppStore.setView(view),
  toast: push,
  track,
  fetchWeatherLine,
  cachedWeatherLine,
  now: () => Date.now(),
  win: typeof window === 'undefined' ? null : window,
});

let current: ReminderPorts = defaults();

export function ports(): ReminderPorts {
  return current;
}

/** Replaces some of the ports (tests); null puts the app's own back. */
export function setReminderPorts(next: Partial<ReminderPorts> | null): void {
  current = next ? { ...defaults(), ...next } : defaults();
}
