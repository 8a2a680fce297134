// Shared set-up of the reminders store and wiring tests: fresh modules per test (the engine, the
// store, the schedule store and the toasts are module-wide), a recording platform, a fixed clock.
import { get } from 'svelte/store';
import { vi } from 'vitest';
import type { Capabilities, NativeActions } from '../../platform/types';
import { fakeKv, type FakeKv } from '../store/testKit';

export const DAY = '2026-03-10';
export const MIN = 60_000;
/** Epoch ms of "HH:mm" on a local day. */
export const at = (hm: string, day = DAY) => new Date(`${day}T${hm}:00+08:00`).getTime();
export const iso = (hm: string, day = DAY) => new Date(at(hm, day)).toISOString();

export interface Call {
  name: string;
  args: unknown[];
}

export function fakePlatform(nativeReminders = false) {
  const calls: Call[] = [];
  const record =
    (name: string) =>
    async (...args: unknown[]): Promise<void> => {
      calls.push({ name, args });
    };
  let onAction: ((id: string, action: string) => void) | null = null;
  let onPause: (() => void) | null = null;
  const drains: Array<NativeActions | Error> = [];
  const capabilities: Capabilities = {
    tray: true,
    hotkey: true,
    autostart: true,
    updater: false,
    mini: true,
    localAi: false,
    nativeReminders,
  };
  const platform = {
    capabilities,
    notify: record('notify'),
    notifyReminder: record('notifyReminder'),
    showMain: record('showMain'),
    setTrayToday: record('setTrayToday'),
    setTrayCare: record('setTrayCare'),
    syncNativeReminders: record('syncNativeReminders'),
    setNativeQuietHours: record('setNativeQuietHours'),
    async drainNativeActions() {
      calls.push({ name: 'drainNativeActions', args: [] });
      const next = drains.shift() ?? { actions: [] };
      if (next instanceof Error) throw next;
      return next;
    },
    onReminderAction(cb: (id: string, action: string) => void) {
      onAction = cb;
      return () => void (onAction = null);
    },
    onPauseReminders(cb: () => void) {
      onPause = cb;
      return () => void (onPause = null);
    },
  };
  return {
    platform,
    calls,
    drains,
    named: (name: string) => calls.filter((c) => c.name === name).map((c) => c.args),
    /** A click on a native toast, as the platform hands it over. */
    action: (id: string, action: string) => onAction?.(id, action),
    trayPause: () => onPause?.(),
  };
}

export interface Tracked {
  name: string;
  props?: unknown;
}

export interface WiringKit {
  R: typeof import('./index');
  S: typeof import('../store');
  ports: typeof import('./ports');
  delivery: typeof import('./delivery');
  toasts: typeof import('../../shell/toast/toastStore');
  weather: typeof import('../brief/weather');
  fake: ReturnType<typeof fakePlatform>;
  repo: FakeKv;
  scheduleRepo: FakeKv;
  tracked: Tracked[];
  views: string[];
  cities: string[];
  prefs: { nickname: string; focusOnDue: boolean };
}

export interface KitOptions {
  stored?: Record<string, unknown>;
  schedule?: Record<string, unknown>;
  native?: boolean;
}

/** Loads everything fresh, hydrates the schedule and wires fakes in; `startReminders` is left to the test. */
export async function loadKit(o: KitOptions = {}): Promise<WiringKit> {
  vi.resetModules();
  const R = await import('./index');
  const S = await import('../store');
  const ports = await import('./ports');
  const delivery = await import('./delivery');
  const toasts = await import('../../shell/toast/toastStore');
  const weather = await import('../brief/weather');
  const fake = fakePlatform(o.native ?? false);
  const repo = fakeKv(o.stored ?? {});
  const scheduleRepo = fakeKv({ events: [], todos: [], trash: [], slots: [], ...(o.schedule ?? {}) });
  await S.useSchedule.hydrate(scheduleRepo);
  const tracked: Tracked[] = [];
  const views: string[] = [];
  const cities: string[] = [];
  const prefs = { nickname: '小林', focusOnDue: true };
  ports.setReminderPorts({
    platform: fake.platform,
    openRepo: async () => repo,
    schedule: S.useSchedule,
    prefs: () => prefs,
    setView: (v) => void views.push(v),
    track: ((name: string, props?: unknown) => void tracked.push(props === undefined ? { name } : { name, props })) as never,
    fetchWeatherLine: async (city) => {
      cities.push(city);
      return '';
    },
    now: () => Date.now(),
    win: window,
  });
  return { R, S, ports, delivery, toasts, weather, fake, repo, scheduleRepo, tracked, views, cities, prefs };
}

export const settle = () => vi.advanceTimersByTimeAsync(0);
export const shown = (k: WiringKit) => get(k.toasts.toasts);
export const texts = (k: WiringKit) => shown(k).map((t) => t.text);
export const toastWith = (k: WiringKit, text: string) => {
  const t = shown(k).find((x) => x.text === text);
  if (!t) throw new Error(`no toast "${text}" among ${JSON.stringify(texts(k))}`);
  return t;
};
export const press = async (k: WiringKit, text: string, label: string) => {
  const action = toastWith(k, text).actions.find((a) => a.label === label);
  if (!action) throw new Error(`no "${label}" on "${text}"`);
  await action.onAction();
  await settle();
};
export const item = (k: WiringKit, id: string) => k.R.useReminders.get().items.find((it) => it.id === id);
export const interactions = (k: WiringKit) => k.tracked.filter((t) => t.name === 'reminder_interacted').map((t) => t.props);

/** A day's list an earlier run kept: a start with it is not the first, and makes up what it missed. */
export const EARLIER_RUN = { 'reminders:2026-03-09': [] };

/** Care settings with the brief, the review and the water prompts off, so only what a test adds fires. */
export const QUIET_CARE = { brief: false, review: false, water: false };

export const eventRec = (id: string, start: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: id,
  startAt: start,
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...extra,
});
export const todoRec = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: id,
  priority: 'mid',
  done: false,
  activity: [],
  ...extra,
});
