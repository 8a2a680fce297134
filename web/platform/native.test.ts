import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBus, createFakeBridge, flush, type FakeBridge } from './fakeBridge';
import type { Platform } from './types';
import { LOCAL_AI_BAD_ANSWER } from './native';

// The platform object as the page gets it inside the shell: the bridge is installed before the
// module loads, exactly as the injected script does.

async function loadWith(bridge: FakeBridge): Promise<Platform> {
  window.__MIVO_BRIDGE__ = bridge;
  vi.resetModules();
  return (await import('./platform')).platform;
}

let bridge: FakeBridge;
let platform: Platform;

beforeEach(async () => {
  bridge = createFakeBridge({ label: 'mini' });
  platform = await loadWith(bridge);
});

afterEach(() => {
  delete window.__MIVO_BRIDGE__;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('choice and capabilities', () => {
  it('is native with the desktop capabilities when the bridge is there at load', () => {
    expect(platform.kind).toBe('native');
    expect(platform.capabilities).toEqual({
      tray: true,
      hotkey: true,
      autostart: true,
      updater: true,
      mini: true,
      localAi: true,
      nativeReminders: false,
    });
    expect(typeof platform.onFocusLost).toBe('function');
  });

  it('keeps its choice when the bridge disappears later', async () => {
    delete window.__MIVO_BRIDGE__;
    bridge.answers.set_mini_pos = null;
    await platform.setMiniPos('top');
    expect(bridge.commands()).toEqual(['set_mini_pos']);
  });

  it.each(['android', 'ios'])('on a phone (%s) only nativeReminders is on', async (os) => {
    const p = await loadWith(createFakeBridge({ platform: os }));
    expect(Object.entries(p.capabilities).filter(([, on]) => on).map(([k]) => k)).toEqual(['nativeReminders']);
  });

  it('takes an android user agent for a phone when the shell announces nothing', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Linux; ANDROID 14)');
    const p = await loadWith(createFakeBridge());
    expect(p.capabilities.nativeReminders).toBe(true);
  });
});

describe('commands and their arguments', () => {
  it.each<[string, (p: Platform) => Promise<unknown>, string, unknown]>([
    ['setMiniPos', (p) => p.setMiniPos('center'), 'set_mini_pos', { pos: 'center' }],
    ['setTrayToday', (p) => p.setTrayToday(['09:00 站会']), 'set_tray_today', { items: ['09:00 站会'] }],
    ['setTrayCare', (p) => p.setTrayCare('该喝水了', 2), 'set_tray_care', { text: '该喝水了', count: 2 }],
    ['setTrayCare without values', (p) => p.setTrayCare(undefined, undefined), 'set_tray_care', { text: null, count: 0 }],
    ['getActiveHotkey', (p) => p.getActiveHotkey(), 'get_active_hotkey', {}],
    ['processMemoryMb', (p) => p.processMemoryMb(), 'process_memory_mb', {}],
    ['scheduleFocusToast', (p) => p.scheduleFocusToast({ at: 1765843200000, title: 't', body: 'b' }), 'schedule_focus_toast', { atMs: 1765843200000, title: 't', body: 'b' }],
    ['cancelFocusToast', (p) => p.cancelFocusToast(), 'cancel_focus_toast', {}],
    ['localAi.status', (p) => p.localAi.status(), 'local_ai_status', {}],
    ['localAi.install', (p) => p.localAi.install(), 'local_ai_install', {}],
    ['localAi.start', (p) => p.localAi.start(), 'local_ai_start', {}],
    ['localAi.stop', (p) => p.localAi.stop(), 'local_ai_stop', {}],
    ['setAutostart on', (p) => p.setAutostart(true), 'plugin:autostart|enable', {}],
    ['setAutostart off', (p) => p.setAutostart(false), 'plugin:autostart|disable', {}],
    ['isAutostartEnabled', (p) => p.isAutostartEnabled(), 'plugin:autostart|is_enabled', {}],
    ['hideWindow hides its own window', (p) => p.hideWindow(), 'plugin:window|hide', { label: 'mini' }],
    ['openExternal', (p) => p.openExternal('https://example.org/a?b=1'), 'plugin:opener|open_url', { url: 'https://example.org/a?b=1' }],
  ])('%s', async (_name, run, command, args) => {
    bridge.answers[command] = command === 'local_ai_start' ? { base_url: 'http://127.0.0.1:18081', api_key: 'k' } : null;
    await run(platform);
    expect(bridge.calls).toEqual([{ command, args }]);
  });

  it('passes answers through', async () => {
    const status = { runtime_ready: true, model_ready: false, running: false, base_url: '' };
    Object.assign(bridge.answers, {
      get_active_hotkey: 'Ctrl+Alt+Space',
      process_memory_mb: 37,
      local_ai_status: status,
      local_ai_start: { base_url: 'http://127.0.0.1:18081', api_key: 'k'.repeat(64) },
      'plugin:autostart|is_enabled': true,
      schedule_focus_toast: null,
    });
    expect(await platform.getActiveHotkey()).toBe('Ctrl+Alt+Space');
    expect(await platform.processMemoryMb()).toBe(37);
    expect(await platform.localAi.status()).toEqual(status);
    expect(await platform.localAi.start()).toEqual({ baseUrl: 'http://127.0.0.1:18081', apiKey: 'k'.repeat(64) });
    expect(await platform.isAutostartEnabled()).toBe(true);
    expect(await platform.scheduleFocusToast({ at: 0, title: '', body: '' })).toBe(true);
  });
});

describe('failures', () => {
  it.each([null, 'http://127.0.0.1:18081', { base_url: 'http://127.0.0.1:18081' }, { base_url: '', api_key: 'k' }, { base_url: 'x', api_key: 7 }])(
    'a local start answered without address and key rejects (%j)',
    async (answer) => {
      bridge.answers.local_ai_start = answer;
      await expect(platform.localAi.start()).rejects.toBe(LOCAL_AI_BAD_ANSWER);
    },
  );

  const reject = (text: string) => () => {
    throw text;
  };

  it('falls back where the method has a fallback', async () => {
    for (const c of ['process_memory_mb', 'schedule_focus_toast', 'cancel_focus_toast', 'plugin:updater|check', 'plugin:autostart|is_enabled']) {
      bridge.answers[c] = reject('坏了');
    }
    expect(await platform.processMemoryMb()).toBe(0);
    expect(await platform.scheduleFocusToast({ at: 1.5, title: 't', body: 'b' })).toBe(false);
    await expect(platform.cancelFocusToast()).resolves.toBeUndefined();
    expect(await platform.checkUpdate()).toBe('unavailable');
    expect(await platform.isAutostartEnabled()).toBeUndefined();
  });

  it.each<[string, (p: Platform) => Promise<unknown>, string]>([
    ['getActiveHotkey', (p) => p.getActiveHotkey(), 'get_active_hotkey'],
    ['setTrayToday', (p) => p.setTrayToday([]), 'set_tray_today'],
    ['setTrayCare', (p) => p.setTrayCare(null, 0), 'set_tray_care'],
    ['setMiniPos', (p) => p.setMiniPos('top'), 'set_mini_pos'],
    ['localAi.status', (p) => p.localAi.status(), 'local_ai_status'],
    ['localAi.install', (p) => p.localAi.install(), 'local_ai_install'],
    ['localAi.start', (p) => p.localAi.start(), 'local_ai_start'],
    ['localAi.stop', (p) => p.localAi.stop(), 'local_ai_stop'],
    ['setAutostart', (p) => p.setAutostart(true), 'plugin:autostart|enable'],
    ['hideWindow', (p) => p.hideWindow(), 'plugin:window|hide'],
    ['openExternal', (p) => p.openExternal('mailto:a@b.cn'), 'plugin:opener|open_url'],
  ])('%s lets the plain rejection text through', async (_name, run, command) => {
    bridge.answers[command] = reject('下载中断: 连接被重置');
    await expect(run(platform)).rejects.toBe('下载中断: 连接被重置');
  });

  it('treats a memory answer that is not a positive number as unknown', async () => {
    for (const answer of [null, -3, 'x', Number.NaN]) {
      bridge.answers.process_memory_mb = answer;
      expect(await platform.processMemoryMb()).toBe(0);
    }
  });
});

describe('opener', () => {
  it.each(['javascript:alert(1)', 'file:///etc/passwd', 'mivo://x', 'data:text/html,hi', 'not a url', ''])(
    'refuses %j without asking the shell',
    async (url) => {
      bridge.answers['plugin:opener|open_url'] = null;
      await expect(platform.openExternal(url)).rejects.toBe('只能打开 http、https、mailto 或 tel 地址');
      expect(bridge.calls).toEqual([]);
    },
  );

  it.each(['http://a.cn', 'HTTPS://A.CN/x', 'mailto:me@a.cn', 'tel:+8610123'])('opens %j', async (url) => {
    bridge.answers['plugin:opener|open_url'] = null;
    await platform.openExternal(url);
    expect(bridge.commands()).toEqual(['plugin:opener|open_url']);
  });
});

describe('notifications', () => {
  const args = { id: 'ev:i1', kind: 'event', title: '', body: '10:00 周会', intrusive: true };

  it.each<[string, boolean, string | null, boolean]>([
    ['granted already', true, null, true],
    ['granted on request', false, 'granted', true],
    ['refused on request', false, 'denied', false],
    ['request left open', false, 'default', false],
  ])('notify when permission is %s', async (_n, granted, answer, shows) => {
    Object.assign(bridge.answers, {
      'plugin:notification|is_permission_granted': granted,
      'plugin:notification|request_permission': answer,
      'plugin:notification|notify': null,
      notify_reminder_native: null,
    });
    await platform.notify('Mivo', '你好');
    await platform.notifyReminder(args);
    const shown = bridge.commands().filter((c) => c === 'plugin:notification|notify' || c === 'notify_reminder_native');
    expect(shown).toEqual(shows ? ['plugin:notification|notify', 'notify_reminder_native'] : []);
    expect(bridge.commands().includes('plugin:notification|request_permission')).toBe(!granted);
  });

  it('sends the reminder with the default title and a false intrusive flag when absent', async () => {
    Object.assign(bridge.answers, { 'plugin:notification|is_permission_granted': true, notify_reminder_native: null });
    await platform.notifyReminder({ id: 'td:i2', kind: 'todo', body: '交周报' });
    expect(bridge.calls.at(-1)).toEqual({
      command: 'notify_reminder_native',
      args: { id: 'td:i2', kind: 'todo', title: 'Mivo 提醒', body: '交周报', intrusive: false },
    });
  });

  it('falls back to a plain notification with the id when the toast command fails', async () => {
    Object.assign(bridge.answers, {
      'plugin:notification|is_permission_granted': true,
      'plugin:notification|notify': null,
      notify_reminder_native: () => {
        throw '通知失败';
      },
    });
    await platform.notifyReminder(args);
    expect(bridge.calls.at(-1)).toEqual({
      command: 'plugin:notification|notify',
      args: { title: 'Mivo 提醒', body: '10:00 周会', extra: { id: 'ev:i1' } },
    });
  });

  it('lets a failure of the permission query through to notify', async () => {
    bridge.answers['plugin:notification|is_permission_granted'] = () => {
      throw '没有通知服务';
    };
    await expect(platform.notify('a', 'b')).rejects.toBe('没有通知服务');
  });
});

describe('windows', () => {
  it('shows, unminimizes and focuses the main window in that order', async () => {
    Object.assign(bridge.answers, {
      'plugin:window|get_all_windows': ['main', 'mini'],
      'plugin:window|show': null,
      'plugin:window|unminimize': null,
      'plugin:window|set_focus': null,
    });
    await platform.showMain();
    expect(bridge.calls.slice(1)).toEqual([
      { command: 'plugin:window|show', args: { label: 'main' } },
      { command: 'plugin:window|unminimize', args: { label: 'main' } },
      { command: 'plugin:window|set_focus', args: { label: 'main' } },
    ]);
  });

  it('does nothing when there is no main window', async () => {
    bridge.answers['plugin:window|get_all_windows'] = ['mini'];
    await platform.showMain();
    expect(bridge.commands()).toEqual(['plugin:window|get_all_windows']);
  });

  it('stops at the first failing step and rejects with its text', async () => {
    Object.assign(bridge.answers, {
      'plugin:window|get_all_windows': ['main'],
      'plugin:window|show': () => {
        throw '窗口不见了';
      },
    });
    await expect(platform.showMain()).rejects.toBe('窗口不见了');
    expect(bridge.commands()).not.toContain('plugin:window|unminimize');
  });

  it('sayInMain emits, then shows the main window, then hides its own', async () => {
    Object.assign(bridge.answers, {
      'plugin:window|get_all_windows': ['main', 'mini'],
      'plugin:window|show': null,
      'plugin:window|unminimize': null,
      'plugin:window|set_focus': null,
      'plugin:window|hide': null,
    });
    const said: string[] = [];
    platform.onSayFromMini((t) => said.push(t));
    await platform.sayInMain('帮我排一下明天');
    await flush();
    expect(bridge.bus.emitted).toEqual([{ from: 'mini', event: 'mivo://say', payload: '帮我排一下明天' }]);
    expect(bridge.commands().at(-1)).toBe('plugin:window|hide');
    expect(bridge.calls.at(-1)?.args).toEqual({ label: 'mini' });
    expect(said).toEqual(['帮我排一下明天']);
  });

  it('reports only its own window losing the focus', async () => {
    const lost = vi.fn();
    platform.onFocusLost!(lost);
    for (const payload of [
      { label: 'main', focused: false },
      { label: 'mini', focused: true },
      null,
      { label: 'mini', focused: false },
    ]) {
      await bridge.emit('window://focus-changed', payload);
    }
    expect(lost).toHaveBeenCalledTimes(1);
  });
});

describe('hot key', () => {
  // A small model of the shortcut service: what is registered, and which combinations it refuses.
  function shortcutService(startUp: string, refused: string[]) {
    const registered = new Set<string>();
    Object.assign(bridge.answers, {
      get_active_hotkey: startUp,
      'plugin:global-shortcut|unregister_all': () => void registered.clear(),
      'plugin:global-shortcut|register': (a: unknown) => {
        const shortcut = (a as { shortcut: string }).shortcut;
        if (refused.includes(shortcut)) throw `注册全局快捷键失败: ${shortcut} 已被其他程序占用`;
        if (registered.has(shortcut)) throw `注册全局快捷键失败: ${shortcut} 已经注册过`;
        registered.add(shortcut);
        return null;
      },
    });
    return registered;
  }
  const registers = () => bridge.calls.filter((c) => c.command === 'plugin:global-shortcut|register').map((c) => (c.args as { shortcut: string }).shortcut);

  it.each([
    ['Ctrl+Win+K', 'ctrl+super+k'],
    ['Win+Shift+M', 'super+shift+m'],
    ['Alt+Space', 'alt+space'],
    ['Ctrl+Window+K', 'ctrl+window+k'],
  ])('registers %s as %s after unregistering everything', async (accel, shortcut) => {
    const registered = shortcutService('Alt+Space', []);
    expect(await platform.applyHotkey(accel)).toBe(accel);
    expect(bridge.commands().slice(-2)).toEqual(['plugin:global-shortcut|unregister_all', 'plugin:global-shortcut|register']);
    expect(bridge.calls.at(-1)?.args).toEqual({ shortcut });
    expect([...registered]).toEqual([shortcut]);
  });

  it.each([
    ['the start-up fallback', 'Ctrl+Alt+Space', ['ctrl+??'], ['ctrl+??', 'ctrl+alt+space'], 'Ctrl+Alt+Space'],
    ['Alt+Space when start-up got nothing', '', ['ctrl+??'], ['ctrl+??', 'alt+space'], 'Alt+Space'],
    ['Alt+Space when the working one is taken meanwhile', 'Ctrl+Alt+Space', ['ctrl+??', 'ctrl+alt+space'], ['ctrl+??', 'ctrl+alt+space', 'alt+space'], 'Alt+Space'],
  ])('a refused combination falls back to what was working: %s', async (_, startUp, refused, tried, inForce) => {
    const registered = shortcutService(startUp, refused);
    expect(await platform.applyHotkey('Ctrl+??')).toBe(inForce);
    expect(registers()).toEqual(tried);
    expect([...registered]).toEqual([tried.at(-1)]);
  });

  it('keeps the combination it put in force as the one to fall back to', async () => {
    const registered = shortcutService('Alt+Space', ['ctrl+shift+x']);
    expect(await platform.applyHotkey('Ctrl+Shift+K')).toBe('Ctrl+Shift+K');
    expect(await platform.applyHotkey('Ctrl+Shift+X')).toBe('Ctrl+Shift+K');
    expect([...registered]).toEqual(['ctrl+shift+k']);
    // Asked once: after the first change this window knows what is in force.
    expect(bridge.commands().filter((c) => c === 'get_active_hotkey')).toHaveLength(1);
  });

  it('rejects with the service error when nothing takes, and leaves nothing registered', async () => {
    const registered = shortcutService('Alt+Space', ['ctrl+k', 'alt+space']);
    await expect(platform.applyHotkey('Ctrl+K')).rejects.toBe('注册全局快捷键失败: alt+space 已被其他程序占用');
    expect(registered.size).toBe(0);
    // Nothing was in force afterwards: the next refusal has only Alt+Space to fall back to.
    bridge.calls.length = 0;
    await expect(platform.applyHotkey('Ctrl+K')).rejects.toBeTypeOf('string');
    expect(registers()).toEqual(['ctrl+k', 'alt+space']);
  });

  it('runs overlapping changes one after the other, so no stale grab or wrong answer is left', async () => {
    const registered = shortcutService('Alt+Space', []);
    const first = platform.applyHotkey('Ctrl+Shift+K');
    const second = platform.applyHotkey('Ctrl+Shift+L');
    expect(await first).toBe('Ctrl+Shift+K');
    expect(await second).toBe('Ctrl+Shift+L');
    expect([...registered]).toEqual(['ctrl+shift+l']);
    expect(bridge.commands().filter((c) => c.startsWith('plugin:global-shortcut'))).toEqual([
      'plugin:global-shortcut|unregister_all',
      'plugin:global-shortcut|register',
      'plugin:global-shortcut|unregister_all',
      'plugin:global-shortcut|register',
    ]);
  });

  it('a change after a failed one still runs', async () => {
    shortcutService('Alt+Space', []);
    bridge.answers['plugin:global-shortcut|unregister_all'] = () => {
      throw '服务不在';
    };
    await expect(platform.applyHotkey('Ctrl+K')).rejects.toBe('服务不在');
    const registered = shortcutService('Alt+Space', []);
    expect(await platform.applyHotkey('Ctrl+J')).toBe('Ctrl+J');
    expect([...registered]).toEqual(['ctrl+j']);
  });
});

describe('file drops', () => {
  it('hands this window the paths dropped on it, and nothing meant for another window', async () => {
    const got: string[][] = [];
    platform.onFileDrop!((paths) => got.push(paths));
    await bridge.emit('window://drag-drop', { label: 'main', paths: ['/tmp/a'] });
    await bridge.emit('window://drag-drop', { label: 'mini', paths: [] });
    await bridge.emit('window://drag-drop', { label: 'mini', paths: ['/tmp/报告.pdf', 7, '', '/tmp/b'] });
    expect(got).toEqual([['/tmp/报告.pdf', '/tmp/b']]);
  });
});

describe('updates', () => {
  it.each([null, {}, { version: '' }])('answers "latest" when the check finds nothing (%j)', async (found) => {
    bridge.answers['plugin:updater|check'] = found;
    expect(await platform.checkUpdate()).toBe('latest');
  });

  it('offers the version and applies it by installing, then restarting', async () => {
    Object.assign(bridge.answers, {
      'plugin:updater|check': { version: '0.3.0' },
      'plugin:updater|download_and_install': null,
      'plugin:process|restart': null,
    });
    const offer = await platform.checkUpdate();
    if (typeof offer === 'string') throw new Error('expected an offer');
    expect(offer.version).toBe('0.3.0');
    await offer.apply();
    expect(bridge.calls.slice(1)).toEqual([
      { command: 'plugin:updater|download_and_install', args: { version: '0.3.0' } },
      { command: 'plugin:process|restart', args: {} },
    ]);
  });

  it('does not restart when the install fails', async () => {
    Object.assign(bridge.answers, {
      'plugin:updater|check': { version: '0.3.0' },
      'plugin:updater|download_and_install': () => {
        throw '签名不对';
      },
      'plugin:process|restart': null,
    });
    const offer = await platform.checkUpdate();
    if (typeof offer === 'string') throw new Error('expected an offer');
    await expect(offer.apply()).rejects.toBe('签名不对');
    expect(bridge.commands()).not.toContain('plugin:process|restart');
  });
});

describe('listeners', () => {
  const listeners: Array<[string, string, (p: Platform, cb: (...a: unknown[]) => void) => () => void]> = [
    ['onReminderAction', 'mivo://toast-action', (p, cb) => p.onReminderAction(cb)],
    ['onOpenSettings', 'mivo://open-settings', (p, cb) => p.onOpenSettings(cb)],
    ['localAi.onProgress', 'mivo://local-ai-progress', (p, cb) => p.localAi.onProgress(cb)],
    ['onFocusLost', 'window://focus-changed', (p, cb) => p.onFocusLost!(cb)],
    ['onSayFromMini', 'mivo://say', (p, cb) => p.onSayFromMini(cb)],
    ['onAddDraftFromMini', 'mivo://add-draft', (p, cb) => p.onAddDraftFromMini(() => (cb(), 'i1'))],
    ['onRemoveFromMini', 'mivo://remove-item', (p, cb) => p.onRemoveFromMini(cb)],
    ['onPauseReminders', 'mivo://pause-reminders', (p, cb) => p.onPauseReminders(cb)],
    ['onQuitRequested', 'mivo://quit-requested', (p, cb) => p.onQuitRequested(cb)],
    ['onMiniToggled', 'mivo://mini-toggled', (p, cb) => p.onMiniToggled(cb)],
  ];

  it.each(listeners)('%s unsubscribed before the registration completes leaves nothing behind', async (_n, event, on) => {
    const slow = createFakeBridge({ lateRegistration: true });
    const p = await loadWith(slow);
    const cb = vi.fn();
    const off = on(p, cb);
    off();
    slow.completeRegistrations();
    await flush();
    expect(slow.bus.count(event)).toBe(0);
  });

  it.each(listeners)('%s registers on %s and unsubscribes', async (_n, event, on) => {
    const off = on(platform, vi.fn());
    expect(bridge.bus.count(event)).toBe(1);
    off();
    expect(bridge.bus.count(event)).toBe(0);
  });

  it('keeps a slow registration when nobody unsubscribed and removes it later', async () => {
    const slow = createFakeBridge({ lateRegistration: true });
    const p = await loadWith(slow);
    const cb = vi.fn();
    const off = p.onQuitRequested(cb);
    slow.completeRegistrations();
    await flush();
    await slow.emit('mivo://quit-requested', null);
    expect(cb).toHaveBeenCalledWith();
    off();
    expect(slow.bus.count('mivo://quit-requested')).toBe(0);
  });

  it('hands the reminder action over as (id, action)', async () => {
    const cb = vi.fn();
    platform.onReminderAction(cb);
    for (const payload of ['done|td:i1', '|ev:i2', 'snooze', 'postpone|', 'snooze|ev:i3|x']) {
      await bridge.emit('mivo://toast-action', payload);
    }
    expect(cb.mock.calls).toEqual([
      ['td:i1', 'done'],
      ['ev:i2', 'open'],
      ['ev:i3|x', 'snooze'],
    ]);
  });

  it('hands progress over as (stage, percent) and skips malformed payloads', async () => {
    const cb = vi.fn();
    platform.localAi.onProgress(cb);
    for (const payload of [{ stage: 'model', percent: 42 }, null, { stage: 'runtime' }, { stage: 'done', percent: 100 }]) {
      await bridge.emit('mivo://local-ai-progress', payload);
    }
    expect(cb.mock.calls).toEqual([
      ['model', 42],
      ['done', 100],
    ]);
  });

  it('calls removal listeners only for payloads with an id', async () => {
    const cb = vi.fn();
    platform.onRemoveFromMini(cb);
    for (const payload of [{ kind: 'todo', id: 'i1' }, { kind: 'event', id: 'i2' }, { kind: 'todo' }, { kind: 'x', id: 'i3' }, null]) {
      await bridge.emit('mivo://remove-item', payload);
    }
    expect(cb.mock.calls).toEqual([
      ['todo', 'i1'],
      ['event', 'i2'],
      ['event', 'i3'],
    ]);
  });

  it('removeInMain emits the kind and id', async () => {
    await platform.removeInMain('todo', 'i7');
    expect(bridge.bus.emitted).toEqual([{ from: 'mini', event: 'mivo://remove-item', payload: { kind: 'todo', id: 'i7' } }]);
  });
});

describe('phone-only calls', () => {
  it('never reach the shell on the desktop', async () => {
    await platform.syncNativeReminders([{ id: 'a' }]);
    await platform.setNativeQuietHours({ start: '23:00', end: '07:00' });
    await platform.cancelAllNativeReminders();
    await platform.exactAlarm.openSettings();
    expect(await platform.drainNativeActions()).toEqual({ actions: [] });
    expect(await platform.exactAlarm.status()).toEqual({ supported: false, canSchedule: false });
    expect(bridge.calls).toEqual([]);
  });

  it('call the own plugin on a phone, skipping an empty sync', async () => {
    const phone = createFakeBridge({ platform: 'android' });
    const p = await loadWith(phone);
    Object.assign(phone.answers, {
      'plugin:mivo-notify|sync_reminders': null,
      'plugin:mivo-notify|set_quiet_hours': null,
      'plugin:mivo-notify|drain_native_actions': { actions: [{ id: 'td:i1', verb: 'done' }] },
      'plugin:mivo-notify|exact_alarm_status': { supported: true, canSchedule: false },
    });
    await p.syncNativeReminders([]);
    await p.syncNativeReminders([{ id: 'a' }]);
    await p.setNativeQuietHours({ start: null, end: '07:00' });
    expect(await p.drainNativeActions()).toEqual({ actions: [{ id: 'td:i1', verb: 'done' }] });
    expect(await p.exactAlarm.status()).toEqual({ supported: true, canSchedule: false });
    expect(phone.calls.slice(0, 2)).toEqual([
      { command: 'plugin:mivo-notify|sync_reminders', args: { items: [{ id: 'a' }] } },
      { command: 'plugin:mivo-notify|set_quiet_hours', args: { quiet: { start: null, end: '07:00' } } },
    ]);
  });

  it.each<[string, (p: Platform) => Promise<unknown>, unknown]>([
    ['sync_reminders', (p) => p.syncNativeReminders([{ id: 'a' }]), undefined],
    ['set_quiet_hours', (p) => p.setNativeQuietHours({ start: null, end: null }), undefined],
    ['drain_native_actions', (p) => p.drainNativeActions(), { actions: [] }],
    ['cancel_all_reminders', (p) => p.cancelAllNativeReminders(), undefined],
    ['exact_alarm_status', (p) => p.exactAlarm.status(), { supported: false, canSchedule: false }],
    ['open_exact_alarm_settings', (p) => p.exactAlarm.openSettings(), undefined],
  ])('%s failing logs and answers empty', async (command, run, empty) => {
    const p = await loadWith(createFakeBridge({ platform: 'ios' }));
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    expect(await run(p)).toEqual(empty);
    expect(info).toHaveBeenCalledWith('[mivo-notify] ' + command + ' 不可用', `command plugin:mivo-notify|${command} not found`);
  });
});

describe('mini window and main window', () => {
  async function twoWindows() {
    const bus = createBus();
    const mainBridge = createFakeBridge({ label: 'main', bus });
    const miniBridge = createFakeBridge({ label: 'mini', bus });
    const main = await loadWith(mainBridge);
    const mini = await loadWith(miniBridge);
    return { bus, main, mini };
  }

  it('adds through the main window and resolves with the new id', async () => {
    const { main, mini } = await twoWindows();
    const added: unknown[] = [];
    main.onAddDraftFromMini((draft, source) => (added.push([draft, source]), 'i42'));
    const id = await mini.addDraftInMain({ kind: 'todo', title: '交周报' }, { kind: 'mini', at: '2026-12-15T10:00:00+08:00' });
    expect(id).toBe('i42');
    expect(added).toEqual([[{ kind: 'todo', title: '交周报' }, { kind: 'mini', at: '2026-12-15T10:00:00+08:00' }]]);
  });

  it('rejects with the main window error text, cut to 120 characters', async () => {
    const { main, mini } = await twoWindows();
    main.onAddDraftFromMini(() => {
      throw '还没读完' + '长'.repeat(200);
    });
    const err = await mini.addDraftInMain({}, {}).catch((e: Error) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe('还没读完' + '长'.repeat(116));
  });

  it('rejects with MINI_ADD_TIMEOUT when nobody answers, and stops listening', async () => {
    vi.useFakeTimers();
    const { bus, mini } = await twoWindows();
    const pending = mini.addDraftInMain({}, {});
    const seen = pending.catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(2999);
    expect(bus.count('mivo://add-draft-done')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await seen).toBe('MINI_ADD_TIMEOUT');
    expect(bus.count('mivo://add-draft-done')).toBe(0);
  });

  it('removes the reply listener of a timed-out request whose registration completes late', async () => {
    vi.useFakeTimers();
    const slow = createFakeBridge({ label: 'mini', lateRegistration: true });
    const mini = await loadWith(slow);
    const seen = mini.addDraftInMain({}, {}).catch((e: Error) => e.message);
    expect(slow.bus.emitted.map((e) => e.event)).toEqual(['mivo://add-draft']);
    await vi.advanceTimersByTimeAsync(3000);
    expect(await seen).toBe('MINI_ADD_TIMEOUT');
    slow.completeRegistrations();
    await flush();
    expect(slow.bus.count('mivo://add-draft-done')).toBe(0);
  });
});
