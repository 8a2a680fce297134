import { get, writable } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { PREF_DEFAULTS, type Prefs } from '../../shell/prefs/prefs';
import { SerialWriter } from '../../shell/store/serialWriter';
import { startMainServices, type MainServiceDeps, type RootHooks } from './services';
import { createUpdateOfferStore, UPDATE_FAILED_TEXT } from './updateOffer';

function fakeDeps(order: string[]) {
  // Every listener of a name hears the event; the last one's answer is what the caller gets.
  const listeners: Record<string, Array<(...a: never[]) => unknown>> = {};
  const handlers: Record<string, (...a: never[]) => unknown> = {};
  const removed: string[] = [];
  const on = (name: string) =>
    vi.fn((cb: (...a: never[]) => unknown) => {
      order.push(name);
      (listeners[name] ??= []).push(cb);
      handlers[name] = (...a: never[]) => listeners[name].map((l) => l(...a)).at(-1);
      return () => void removed.push(name);
    });
  const platform = {
    onSayFromMini: on('say'),
    onAddDraftFromMini: on('addDraft'),
    onRemoveFromMini: on('remove'),
    onOpenSettings: on('openSettings'),
    onQuitRequested: on('quit'),
    scheduleFocusToast: vi.fn(async () => true),
    cancelFocusToast: vi.fn(async () => {}),
    notifyReminder: vi.fn(async () => {}),
    checkUpdate: vi.fn(async () => {
      order.push('checkUpdate');
      return 'latest' as const;
    }),
  };
  const updates = createUpdateOfferStore();
  const deps: MainServiceDeps = {
    win: window,
    platform,
    installCrashHooks: vi.fn(() => {
      order.push('crashHooks');
      return () => void removed.push('crashHooks');
    }),
    prefs: writable<Prefs & { prefsHydrated: boolean }>({ ...PREF_DEFAULTS, prefsHydrated: true }),
    setPrefs: vi.fn(),
    setView: vi.fn(),
    toast: vi.fn(),
    flushTelemetry: vi.fn(),
    mobile: false,
    updates,
  };
  return { deps, platform, handlers, removed, updates };
}

describe('startMainServices', () => {
  it('with no later stores installs crash hooks, settings and the update check, nothing else', async () => {
    const order: string[] = [];
    const { deps, handlers, removed } = fakeDeps(order);
    const stop = startMainServices({}, deps);
    await Promise.resolve();
    expect(order).toEqual(['crashHooks', 'quit', 'openSettings', 'quit', 'checkUpdate']);
    handlers.openSettings();
    expect(deps.setView).toHaveBeenCalledWith('settings');
    // Quitting sends the telemetry queue: the page is about to go.
    handlers.quit();
    expect(deps.flushTelemetry).toHaveBeenCalledOnce();
    stop();
    expect(removed).toEqual(['quit', 'openSettings', 'quit', 'crashHooks']);
  });

  it('wires every later store in order once it is there', async () => {
    const order: string[] = [];
    const { deps, handlers, platform } = fakeDeps(order);
    const hooks: RootHooks = {
      say: { submitMode: () => 'send', setDraft: vi.fn(), send: vi.fn() },
      schedule: { addDraft: vi.fn(() => 'i7'), deleteTodo: vi.fn(), deleteEvent: vi.fn() },
      focus: {
        startFocusTicker: vi.fn(() => void order.push('ticker')),
        setFocusToastScheduler: vi.fn(() => void order.push('toastScheduler')),
        setFocusRecordHook: vi.fn(() => void order.push('recordHook')),
        stop: vi.fn(),
      },
      newSession: vi.fn(),
    };
    startMainServices(hooks, deps);
    await Promise.resolve();
    expect(order).toEqual(['crashHooks', 'say', 'addDraft', 'remove', 'quit', 'openSettings', 'ticker', 'toastScheduler', 'recordHook', 'quit', 'checkUpdate']);
    expect(hooks.focus!.setFocusToastScheduler).toHaveBeenCalledWith(platform);
    expect((handlers.addDraft as (d: unknown, s: unknown) => unknown)({ title: 'x' }, 'mini')).toBe('i7');
    (handlers.remove as (k: string, id: string) => void)('todo', 'i1');
    expect(hooks.schedule!.deleteTodo).toHaveBeenCalledWith('i1');
    (handlers.say as (t: string) => void)(' 你好 ');
    expect(hooks.say!.send).toHaveBeenCalledWith('你好');
    handlers.quit();
    expect(hooks.focus!.stop).toHaveBeenCalled();
    expect(deps.flushTelemetry).toHaveBeenCalledOnce();
  });

  it("answers the quit only once the ended focus session's save has landed", async () => {
    const { deps, handlers } = fakeDeps([]);
    let land!: () => void;
    const writer = new SerialWriter<[], void>(() => new Promise<void>((r) => (land = r)), 'test');
    const stop = vi.fn(() => void writer.run());
    startMainServices({ focus: { startFocusTicker: vi.fn(), setFocusToastScheduler: vi.fn(), setFocusRecordHook: vi.fn(), stop } }, deps);
    let answered = false;
    void Promise.resolve(handlers.quit()).then(() => (answered = true));
    await vi.waitFor(() => expect(stop).toHaveBeenCalledOnce());
    await new Promise((r) => setTimeout(r, 20));
    expect(answered).toBe(false);
    land();
    await vi.waitFor(() => expect(answered).toBe(true));
  });

  it('answers the quit only once every queued write has landed, however long it takes, with or without a focus store', async () => {
    for (const hooks of [{}, { focus: { startFocusTicker: vi.fn(), setFocusToastScheduler: vi.fn(), setFocusRecordHook: vi.fn(), stop: vi.fn() } }]) {
      const { deps, handlers } = fakeDeps([]);
      let land!: () => void;
      const writer = new SerialWriter<[], void>(() => new Promise<void>((r) => (land = r)), '日程与待办');
      void writer.run();
      startMainServices(hooks, deps);
      let answered = false;
      void Promise.resolve(handlers.quit()).then(() => (answered = true));
      await new Promise((r) => setTimeout(r, 1_000));
      expect(answered).toBe(false);
      land();
      await vi.waitFor(() => expect(answered).toBe(true));
    }
  });

  it('offers an update whose failed apply shows the 15 s toast', async () => {
    const { deps, platform, updates } = fakeDeps([]);
    platform.checkUpdate.mockResolvedValue({ version: '0.3.0', apply: () => Promise.reject('bad signature') } as never);
    startMainServices({}, deps);
    await vi.waitFor(() => expect(get(updates).version).toBe('0.3.0'));
    await get(updates).apply!();
    expect(deps.toast).toHaveBeenCalledWith({ text: UPDATE_FAILED_TEXT, icon: 'bell', ttl: 15000 });
  });
});
