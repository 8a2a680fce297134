import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NO_CAPABILITIES } from '../../platform/types';
import type { KvRepo } from '../store';
import { AUTOSTART_ALREADY_ON, AUTOSTART_NOT_WRITTEN, createAppStore, PANE_KEY, PREFS_NOT_WRITTEN, type AppStoreDeps } from './appStore';
import { PREF_DEFAULTS } from './prefs';

class MemoryRepo implements KvRepo {
  data = new Map<string, string>();
  sets: Array<[string, unknown]> = [];
  failGet = false;
  failSet = false;
  async get<T>(key: string): Promise<T | null> {
    if (this.failGet) throw new Error('read failed');
    const v = this.data.get(key);
    return v === undefined ? null : (JSON.parse(v) as T);
  }
  async set(key: string, value: unknown): Promise<void> {
    if (this.failSet) throw new Error('disk full');
    this.sets.push([key, value]);
    this.data.set(key, JSON.stringify(value));
  }
  async setJson(key: string, json: Uint8Array): Promise<void> {
    await this.set(key, JSON.parse(new TextDecoder().decode(json)));
  }
  async clear() {
    this.data.clear();
  }
  async keys() {
    return [...this.data.keys()];
  }
  stored(): Record<string, unknown> | null {
    const v = this.data.get('prefs');
    return v === undefined ? null : JSON.parse(v);
  }
}

// A refused combination leaves the one that was working before in force (Ctrl+Alt+Space here, as
// after a start-up fallback); `none` refuses everything, so nothing is registered.
function fakePlatform(over: { autostart?: boolean | undefined; active?: string; refuse?: string[]; none?: boolean; hotkey?: boolean } = {}) {
  const sys = { autostart: 'autostart' in over ? over.autostart : false };
  const calls: string[] = [];
  return {
    sys,
    calls,
    capabilities: { ...NO_CAPABILITIES, hotkey: over.hotkey ?? true },
    setMiniPos: vi.fn(async (pos: string) => void calls.push('miniPos:' + pos)),
    setAutostart: vi.fn(async (on: boolean) => {
      calls.push('autostart:' + on);
    }),
    isAutostartEnabled: vi.fn(async () => sys.autostart),
    getActiveHotkey: vi.fn(async () => over.active ?? 'Alt+Space'),
    applyHotkey: vi.fn(async (accel: string) => {
      if (over.none) throw '注册全局快捷键失败: alt+space 已被其他程序占用';
      return (over.refuse ?? []).includes(accel) ? 'Ctrl+Alt+Space' : accel;
    }),
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

function setup(
  opts: { stored?: unknown; platform?: ReturnType<typeof fakePlatform>; pane?: string | null; online?: boolean; ownsHotkey?: boolean } = {},
) {
  const repo = new MemoryRepo();
  if (opts.stored !== undefined) repo.data.set('prefs', JSON.stringify(opts.stored));
  const platform = opts.platform ?? fakePlatform();
  const local = new Map<string, string>();
  if (opts.pane != null) local.set(PANE_KEY, opts.pane);
  const deps = {
    platform,
    openRepo: async () => repo,
    toast: vi.fn(),
    track: vi.fn(),
    trackFirstOpen: vi.fn(),
    measurePerf: vi.fn(),
    now: () => 1234,
    setWeekStart: vi.fn(),
    applyTheme: vi.fn(),
    storage: { get: (k: string) => local.get(k) ?? null, set: (k: string, v: string) => void local.set(k, v) },
    online: () => opts.online ?? true,
    ownsHotkey: opts.ownsHotkey ?? true,
  } satisfies AppStoreDeps;
  const store = createAppStore(deps);
  return { store, repo, platform, deps, local };
}

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('before hydration', () => {
  it('holds the defaults with ftuDone true and the store fields at their start values', () => {
    const { store } = setup({ pane: 'list', online: false });
    expect(store.get()).toMatchObject({
      ...PREF_DEFAULTS,
      ftuDone: true,
      view: 'today',
      pane: 'list',
      activeHotkey: 'Alt+Space',
      lastRoute: null,
      quota: { used: 0, limit: null, plan: 'free' },
      countedTurns: [],
      prefsHydrated: false,
      offline: true,
      settingsFocus: null,
    });
  });

  it.each([[null], ['']])('starts on the calendar pane when "mivo:pane" is %j', (pane) => {
    expect(setup({ pane }).store.get().pane).toBe('cal');
  });

  it('writes nothing before the stored preferences are known, and a flush says so', async () => {
    const { store, repo } = setup({ stored: { nickname: 'kept' } });
    await store.setPrefs({ nickname: 'lost' });
    expect(repo.sets).toEqual([]);
    expect(console.warn).toHaveBeenCalled();
    await expect(store.flushPrefs()).rejects.toThrow(PREFS_NOT_WRITTEN);
    await store.hydratePrefs();
    await expect(store.flushPrefs()).resolves.toBeUndefined();
    expect(repo.stored()).toMatchObject({ nickname: 'kept' });
  });
});

describe('hydratePrefs', () => {
  it('on first start applies every default, shows the first-run dialog, turns autostart on and shows the hot key in force', async () => {
    const platform = fakePlatform({ active: 'Ctrl+Alt+Space', autostart: false });
    const { store, deps } = setup({ platform });
    await store.hydratePrefs();
    await settle();
    const s = store.get();
    expect(s).toMatchObject({ ...PREF_DEFAULTS, ftuDone: false, prefsHydrated: true, activeHotkey: 'Ctrl+Alt+Space' });
    expect(platform.setAutostart).toHaveBeenCalledExactlyOnceWith(true);
    expect(platform.isAutostartEnabled).not.toHaveBeenCalled();
    expect(platform.applyHotkey).not.toHaveBeenCalled();
    expect(deps.applyTheme).toHaveBeenCalledWith('light');
    expect(deps.setWeekStart).toHaveBeenCalledWith(1);
    expect(platform.setMiniPos).toHaveBeenCalledWith('top');
  });

  it('an empty start-up outcome means no key is in force, so none is named; where no key can be grabbed the default stays', async () => {
    const { store } = setup({ platform: fakePlatform({ active: '' }) });
    await store.hydratePrefs();
    await settle();
    expect(store.get().activeHotkey).toBe('');
    const phone = setup({ platform: fakePlatform({ active: '', hotkey: false }) });
    await phone.store.hydratePrefs();
    await settle();
    expect(phone.store.get().activeHotkey).toBe('Alt+Space');
  });

  it('brings the stored values in one change, completes an older document from the defaults and takes unknown members over', async () => {
    const stored = { nickname: '小米', ftuDone: true, appearance: 'dark', startView: 'reminders', weekStart: 0, miniPos: 'center', syncEnabledBeforePrivacy: true, view: 'goals', prefsHydrated: false };
    const { store, deps, platform } = setup({ stored });
    const seen: Array<{ hydrated: boolean; nickname: string }> = [];
    store.subscribe((s) => seen.push({ hydrated: s.prefsHydrated, nickname: s.nickname }));
    await store.hydratePrefs();
    const s = store.get();
    expect(s).toMatchObject({ nickname: '小米', ftuDone: true, appearance: 'dark', weekStart: 0, miniPos: 'center', replyLang: 'zh', syncEnabledBeforePrivacy: true, prefsHydrated: true });
    // The stored view of the start screen decides the view; a stray member never overrides store fields.
    expect(s.view).toBe('reminders');
    expect(seen).not.toContainEqual({ hydrated: true, nickname: '' });
    expect(seen).not.toContainEqual({ hydrated: false, nickname: '小米' });
    expect(deps.applyTheme).toHaveBeenCalledWith('dark');
    expect(deps.setWeekStart).toHaveBeenCalledWith(0);
    expect(platform.setMiniPos).toHaveBeenCalledWith('center');
  });

  it('applies in order: theme, start view, week start, mini position', async () => {
    const order: string[] = [];
    const platform = fakePlatform();
    platform.setMiniPos.mockImplementation(async () => void order.push('miniPos'));
    const { store, deps } = setup({ stored: { startView: 'reminders' }, platform });
    deps.applyTheme.mockImplementation(() => void order.push('theme:' + store.get().view));
    deps.setWeekStart.mockImplementation(() => void order.push('week:' + store.get().view));
    await store.hydratePrefs();
    expect(order).toEqual(['theme:today', 'week:reminders', 'miniPos']);
  });

  it.each<[string, boolean, boolean | undefined, boolean, boolean[]]>([
    ['stored off, system on: the store takes the system answer and autostart is refreshed', false, true, true, [true]],
    ['stored on, system on: autostart is enabled once more', true, true, true, [true]],
    ['stored on, system off: the store takes off', true, false, false, []],
    ['no answer: the stored value stays', false, undefined, false, []],
  ])('autostart reconciliation, %s', async (_, storedOn, systemOn, shown, enabled) => {
    const platform = fakePlatform({ autostart: systemOn });
    const { store, repo } = setup({ stored: { autostart: storedOn }, platform });
    await store.hydratePrefs();
    await settle();
    expect(store.get().autostart).toBe(shown);
    expect(platform.setAutostart.mock.calls.map((c) => c[0])).toEqual(enabled);
    // The disk keeps its value until the next preference write.
    expect(repo.sets).toEqual([]);
    expect(repo.stored()?.autostart).toBe(storedOn);
  });

  it.each([
    ['accepted', [], false, 'Ctrl+Shift+K'],
    ['refused (the working one stays and is shown)', ['Ctrl+Shift+K'], false, 'Ctrl+Alt+Space'],
    ['refused with nothing else taking (none is shown)', [], true, ''],
  ])('a recorded hot key the system %s', async (_, refuse, none, active) => {
    const platform = fakePlatform({ refuse, none });
    const { store } = setup({ stored: { hotkey: 'Ctrl+Shift+K' }, platform });
    await store.hydratePrefs();
    await settle();
    expect(platform.applyHotkey).toHaveBeenCalledExactlyOnceWith('Ctrl+Shift+K');
    expect(platform.getActiveHotkey).not.toHaveBeenCalled();
    expect(store.get().activeHotkey).toBe(active);
  });

  it('resolves without waiting for the autostart and hot-key calls', async () => {
    const platform = fakePlatform();
    platform.isAutostartEnabled.mockReturnValue(new Promise(() => {}));
    platform.applyHotkey.mockReturnValue(new Promise(() => {}));
    const { store } = setup({ stored: { autostart: true, hotkey: 'Ctrl+K' }, platform });
    await expect(store.hydratePrefs()).resolves.toBeUndefined();
  });

  it('a failed read rejects, keeps the defaults and never writes them over the stored document', async () => {
    const { store, repo, platform } = setup({ stored: { nickname: 'kept' } });
    repo.failGet = true;
    await expect(store.hydratePrefs()).rejects.toThrow('read failed');
    expect(store.get()).toMatchObject({ prefsHydrated: false, ftuDone: true, nickname: '' });
    await store.setPrefs({ appearance: 'dark' });
    await expect(store.flushPrefs()).rejects.toThrow(PREFS_NOT_WRITTEN);
    expect(repo.sets).toEqual([]);
    expect(repo.stored()).toEqual({ nickname: 'kept' });
    expect(platform.setMiniPos).not.toHaveBeenCalledWith('top');
  });
});

describe('setPrefs', () => {
  it('two quick changes land in the first written document', async () => {
    const { store, repo } = setup({ stored: {} });
    await store.hydratePrefs();
    const first = store.setPrefs({ nickname: '阿布' });
    store.setPrefs({ replyLang: 'en' });
    await first;
    expect(repo.sets[0][1]).toMatchObject({ nickname: '阿布', replyLang: 'en' });
  });

  it('hands the mini position and appearance on, and writes only preference members', async () => {
    const { store, repo, platform, deps } = setup({ stored: { legacy: 'x' } });
    await store.hydratePrefs();
    await store.setPrefs({ miniPos: 'center', appearance: 'system' });
    expect(platform.setMiniPos).toHaveBeenLastCalledWith('center');
    expect(deps.applyTheme).toHaveBeenLastCalledWith('system');
    expect(repo.stored()).not.toHaveProperty('legacy');
    expect(repo.stored()).toMatchObject({ miniPos: 'center', appearance: 'system' });
  });

  it.each<[boolean, boolean | undefined, boolean, string | null]>([
    [true, false, false, AUTOSTART_NOT_WRITTEN],
    [false, true, true, AUTOSTART_ALREADY_ON],
    [true, true, true, null],
    [false, undefined, false, null],
  ])('autostart %s with the system then reporting %s: the store shows %s', async (wanted, system, shown, toast) => {
    const platform = fakePlatform({ autostart: system });
    const { store, deps } = setup({ stored: { autostart: !wanted }, platform });
    await store.hydratePrefs();
    platform.setAutostart.mockClear();
    platform.isAutostartEnabled.mockImplementation(async () => system);
    await store.setPrefs({ autostart: wanted });
    await settle();
    expect(platform.setAutostart).toHaveBeenCalledWith(wanted);
    expect(store.get().autostart).toBe(shown);
    if (toast) expect(deps.toast).toHaveBeenCalledExactlyOnceWith({ text: toast, icon: 'bell' });
    else expect(deps.toast).not.toHaveBeenCalled();
  });

  it('ignores a failing autostart call', async () => {
    const platform = fakePlatform();
    const { store, deps } = setup({ stored: { autostart: true }, platform });
    await store.hydratePrefs();
    platform.setAutostart.mockRejectedValue('denied');
    await store.setPrefs({ autostart: false });
    await settle();
    expect(store.get().autostart).toBe(false);
    expect(deps.toast).not.toHaveBeenCalled();
  });

  it.each([
    ['registered', [], 'Ctrl+Alt+M'],
    ['refused', ['Ctrl+Alt+M'], 'Ctrl+Alt+Space'],
  ])('a new hot key that is %s', async (_, refuse, active) => {
    const { store } = setup({ stored: {}, platform: fakePlatform({ refuse }) });
    await store.hydratePrefs();
    await store.setPrefs({ hotkey: 'Ctrl+Alt+M' });
    await settle();
    expect(store.get().activeHotkey).toBe(active);
    expect(store.get().hotkey).toBe('Ctrl+Alt+M');
  });

  it('the window that does not own the hot key only asks what is in force, and never registers', async () => {
    const platform = fakePlatform({ active: 'Ctrl+Alt+Space' });
    const { store } = setup({ stored: { hotkey: 'Ctrl+Shift+K' }, platform, ownsHotkey: false });
    await store.hydratePrefs();
    await settle();
    expect(store.get().activeHotkey).toBe('Ctrl+Alt+Space');
    await store.setPrefs({ hotkey: 'Ctrl+Alt+M' });
    await settle();
    expect(platform.applyHotkey).not.toHaveBeenCalled();
    expect(store.get().hotkey).toBe('Ctrl+Alt+M');
  });

  it('a failed write rejects its run only and the next change is written again', async () => {
    const { store, repo } = setup({ stored: {} });
    await store.hydratePrefs();
    repo.failSet = true;
    await expect(store.setPrefs({ nickname: 'a' })).rejects.toThrow('disk full');
    repo.failSet = false;
    await store.setPrefs({ nickname: 'b' });
    expect(repo.stored()?.nickname).toBe('b');
  });
});

describe('other actions', () => {
  it('completeFtu records the first open, tracks whether a name was given and stores the text untrimmed', async () => {
    const { store, repo, deps } = setup({ stored: {} });
    await store.hydratePrefs();
    await store.completeFtu('  ');
    expect(deps.trackFirstOpen).toHaveBeenCalled();
    expect(deps.track).toHaveBeenLastCalledWith('ftu_complete', { named: false });
    expect(repo.stored()).toMatchObject({ nickname: '  ', ftuDone: true });
    await store.completeFtu(' 小周 ');
    expect(deps.track).toHaveBeenLastCalledWith('ftu_complete', { named: true });
  });

  it('markEntered writes once', async () => {
    const { store, repo } = setup({ stored: {} });
    await store.hydratePrefs();
    store.markEntered();
    await store.flushPrefs();
    const writes = repo.sets.length;
    store.markEntered();
    await store.flushPrefs();
    expect(repo.stored()?.everEntered).toBe(true);
    // The second call queued nothing: only the flush wrote.
    expect(repo.sets.length).toBe(writes + 1);
  });

  it('setView measures the switch from the time it was asked', () => {
    const { store, deps } = setup();
    store.setView('goals');
    expect(store.get().view).toBe('goals');
    expect(deps.measurePerf).toHaveBeenCalledWith('view', 1234);
  });

  it('setPane keeps the pane in local storage, even when the storage refuses', () => {
    const { store, local, deps } = setup();
    store.setPane('list');
    expect(local.get(PANE_KEY)).toBe('list');
    deps.storage.set = () => {};
    store.setPane('cal');
    expect(store.get().pane).toBe('cal');
  });

  it('noteRoute counts a cloud turn once and keeps the last 16 ids', () => {
    const { store } = setup();
    store.setQuota({ used: 0, limit: 100, plan: 'free' });
    store.noteRoute({ reason: 'cloud', kind: 'cloud' }, 't0');
    store.noteRoute({ reason: 'cloud', kind: 'cloud' }, 't0');
    expect(store.get().quota.used).toBe(1);
    for (let i = 1; i <= 16; i++) store.noteRoute({ reason: 'cloud', kind: 'cloud' }, 't' + i);
    const s = store.get();
    expect(s.countedTurns).toHaveLength(16);
    expect(s.countedTurns[0]).toBe('t1');
    expect(s.countedTurns.at(-1)).toBe('t16');
    expect(s.quota.used).toBe(17);
    store.noteRoute({ reason: 'offline', kind: 'local' }, 't99');
    store.noteRoute({ reason: 'cloud', kind: 'cloud' });
    expect(store.get().quota.used).toBe(17);
    expect(store.get().lastRoute).toEqual({ reason: 'cloud', kind: 'cloud' });
  });

  it.each([
    [{ used: 10, limit: 10, plan: 'free' as const }, 10],
    [{ used: 3, limit: null, plan: 'free' as const }, 3],
    [{ used: 3, limit: 10, plan: 'pro' as const }, 3],
    [{ used: 3, limit: 10, plan: 'free' as const }, 4],
  ])('useOneQuota on %j leaves used at %d', (quota, used) => {
    const { store } = setup();
    store.setQuota(quota);
    store.useOneQuota();
    expect(get(store).quota.used).toBe(used);
  });
});
