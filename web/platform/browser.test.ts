import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBrowserPlatform, leaveMiniPage } from './browser';
import { registerScheduleActions, type ScheduleActions } from './scheduleHook';
import type { Platform } from './types';

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  registerScheduleActions(null);
  sessionStorage.clear();
});

describe('chosen without a bridge', () => {
  it('is the substitute with every capability off and no focus hook', async () => {
    delete window.__MIVO_BRIDGE__;
    vi.resetModules();
    const { platform } = await import('./platform');
    expect(platform.kind).toBe('mock');
    expect(Object.values(platform.capabilities)).toEqual([false, false, false, false, false, false, false]);
    expect(platform.onFocusLost).toBeUndefined();
  });
});

describe('inert and direct answers', () => {
  let p: Platform;
  beforeEach(() => {
    p = createBrowserPlatform({ isMini: false, reload: vi.fn() });
  });

  it('answers with the fallbacks', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    expect(await p.drainNativeActions()).toEqual({ actions: [] });
    expect(await p.exactAlarm.status()).toEqual({ supported: false, canSchedule: false });
    expect(await p.scheduleFocusToast({ at: Date.now(), title: 't', body: 'b' })).toBe(false);
    expect(await p.processMemoryMb()).toBe(0);
    expect(await p.getActiveHotkey()).toBe('Alt+Space');
    expect(await p.localAi.status()).toEqual({ runtime_ready: false, model_ready: false, running: false, base_url: '', downloadable: false });
    expect(await p.checkUpdate()).toBe('unavailable');
    expect(await p.isAutostartEnabled()).toBeUndefined();
    expect(await p.applyHotkey('Ctrl+Shift+K')).toBe('Ctrl+Shift+K');
  });

  it('has no local engine', async () => {
    await expect(p.localAi.start()).rejects.toEqual(new Error('浏览器模式没有离线引擎'));
  });

  it.each<[string, (p: Platform) => Promise<unknown>, unknown[]]>([
    ['notify', (p) => p.notify('标题', '内容'), ['[mock notify]', '标题', '内容']],
    ['notifyReminder intrusive', (p) => p.notifyReminder({ id: 'a', kind: 'event', title: 't', body: 'b', intrusive: true }), ['[mock notifyReminder]', 't', 'b', '(intrusive)']],
    ['notifyReminder quiet', (p) => p.notifyReminder({ id: 'a', kind: 'todo', title: 't', body: 'b' }), ['[mock notifyReminder]', 't', 'b', '(quiet)']],
    ['setTrayToday', (p) => p.setTrayToday(['a']), ['[mock setTrayToday]', ['a']]],
    ['setTrayCare', (p) => p.setTrayCare('喝水', 1), ['[mock setTrayCare]', '喝水', 1]],
    ['localAi.install', (p) => p.localAi.install(), ['[mock localAi.install]']],
    ['setAutostart', (p) => p.setAutostart(true), ['[mock autostart]', true]],
    ['hideWindow', (p) => p.hideWindow(), ['[mock hideWindow]']],
    ['setMiniPos', (p) => p.setMiniPos('center'), ['[mock setMiniPos]', 'center']],
    ['applyHotkey', (p) => p.applyHotkey('Alt+K'), ['[mock hotkey]', 'Alt+K']],
  ])('%s logs', async (_n, run, line) => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    await run(p);
    expect(log).toHaveBeenCalledWith(...line);
  });

  it('listener methods register nothing and hand back a harmless unsubscribe', () => {
    const cb = vi.fn();
    for (const off of [
      p.onReminderAction(cb),
      p.onOpenSettings(cb),
      p.localAi.onProgress(cb),
      p.onAddDraftFromMini(cb),
      p.onRemoveFromMini(cb),
      p.onPauseReminders(cb),
      p.onQuitRequested(cb),
      p.onMiniToggled(cb),
    ]) {
      expect(off).toBeTypeOf('function');
      off();
    }
  });
});

describe('windows', () => {
  it.each([
    [true, 1],
    [false, 0],
  ])('showMain in the mini page (%s) reloads it %i times', async (isMini, times) => {
    const reload = vi.fn();
    await createBrowserPlatform({ isMini, reload }).showMain();
    expect(reload).toHaveBeenCalledTimes(times);
  });

  it('leaving the mini page drops the hash, then reloads', () => {
    const steps: string[] = [];
    leaveMiniPage(
      { pathname: '/index.html', search: '?a=1', reload: () => steps.push('reload') },
      { replaceState: (_s: unknown, _t: string, url?: string | URL | null) => void steps.push('replace ' + url) },
    );
    expect(steps).toEqual(['replace /index.html?a=1', 'reload']);
  });

  it.each([
    ['https://example.org/legal/terms.html', true],
    ['mailto:a@b.cn', true],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
  ])('openExternal %s', async (url, opens) => {
    const openTab = vi.fn();
    const p = createBrowserPlatform({ openTab });
    if (opens) await p.openExternal(url);
    else await expect(p.openExternal(url)).rejects.toBe('只能打开 http、https、mailto 或 tel 地址');
    expect(openTab.mock.calls).toEqual(opens ? [[url]] : []);
  });
});

describe('chat hand-off through session storage', () => {
  it('carries the text across the reload and delivers it on the next turn', async () => {
    vi.useFakeTimers();
    const reload = vi.fn();
    await createBrowserPlatform({ isMini: true, reload }).sayInMain('下午提醒我开会');
    expect(reload).toHaveBeenCalledTimes(1);
    const cb = vi.fn();
    createBrowserPlatform({ isMini: false }).onSayFromMini(cb);
    expect(cb).not.toHaveBeenCalled();
    expect(sessionStorage.getItem('mivo:say')).toBeNull();
    vi.advanceTimersByTime(0);
    expect(cb).toHaveBeenCalledWith('下午提醒我开会');
  });

  it('an unsubscribe before the next turn cancels the delivery', () => {
    vi.useFakeTimers();
    sessionStorage.setItem('mivo:say', '你好');
    const cb = vi.fn();
    createBrowserPlatform().onSayFromMini(cb)();
    vi.runAllTimers();
    expect(cb).not.toHaveBeenCalled();
  });

  it('delivers nothing when no text waits', () => {
    vi.useFakeTimers();
    const cb = vi.fn();
    createBrowserPlatform().onSayFromMini(cb);
    vi.runAllTimers();
    expect(cb).not.toHaveBeenCalled();
  });

  it('survives a session storage that throws', async () => {
    vi.useFakeTimers();
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    } as unknown as Storage;
    const reload = vi.fn();
    const p = createBrowserPlatform({ isMini: true, reload, session: () => broken });
    await p.sayInMain('x');
    expect(reload).toHaveBeenCalled();
    const cb = vi.fn();
    p.onSayFromMini(cb);
    vi.runAllTimers();
    expect(cb).not.toHaveBeenCalled();
  });
});

describe('schedule hand-offs', () => {
  const store = (over: Partial<ScheduleActions> = {}): ScheduleActions => ({
    addDraft: vi.fn(() => 'i77'),
    deleteTodo: vi.fn(),
    deleteEvent: vi.fn(),
    ...over,
  });

  it('adds through the registered store and gives its id', async () => {
    const s = store();
    registerScheduleActions(s);
    const p = createBrowserPlatform();
    expect(await p.addDraftInMain({ kind: 'todo', title: 'a' }, { kind: 'mini' })).toBe('i77');
    expect(s.addDraft).toHaveBeenCalledWith({ kind: 'todo', title: 'a' }, { kind: 'mini' });
  });

  it.each<[string, ScheduleActions | null, string]>([
    ['no store registered yet', null, 'MINI_ADD_FAILED'],
    ['a store that gives no id', store({ addDraft: () => '' }), 'MINI_ADD_FAILED'],
    ['a store that throws', store({ addDraft: () => {
      throw new Error('还没读完');
    } }), '还没读完'],
  ])('rejects the add with %s', async (_n, s, message) => {
    registerScheduleActions(s);
    await expect(createBrowserPlatform().addDraftInMain({}, {})).rejects.toThrow(message);
  });

  it.each([
    ['todo', 'deleteTodo'],
    ['event', 'deleteEvent'],
  ] as const)('removes a %s with %s', async (kind, action) => {
    const s = store();
    registerScheduleActions(s);
    await createBrowserPlatform().removeInMain(kind, 'i3');
    expect(s[action]).toHaveBeenCalledWith('i3');
    expect(s[action === 'deleteTodo' ? 'deleteEvent' : 'deleteTodo']).not.toHaveBeenCalled();
  });

  it('rejects a removal before the store is registered', async () => {
    await expect(createBrowserPlatform().removeInMain('todo', 'i3')).rejects.toThrow('日程还没准备好');
  });
});
