import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MIVO_BIN, requireDisplay } from './harness';
import { FIXTURES, startDesktopBus, type DesktopBus, type Logged } from './desktopBus';
import { TrayHost as Host } from './trayHost';
import { Driver, type Session } from './webdriver';
import { until, windowsNamed } from './x11';

const INVOKE = `
  const [cmd, args, done] = arguments;
  window.__MIVO_BRIDGE__.invoke(cmd, args).then((v) => done({ ok: v }), (e) => done({ err: e }));`;

// Collects every payload of the named events in this page under window.__seen[event].
const LISTEN = `
  const events = arguments[0];
  window.__seen = window.__seen || {};
  for (const ev of events) {
    if (window.__seen[ev]) continue;
    window.__seen[ev] = [];
    window.__MIVO_BRIDGE__.listen(ev, (p) => window.__seen[ev].push(p));
  }`;

describe('reminder notifications and the tray in the real executable', () => {
  let driver: Driver;
  let session: Session;
  let main: string;
  let mini: string;
  let monitor: ChildProcess;
  let host: Host;
  let monitorText = '';
  // Everything of this suite talks over its own bus, so a notification server started earlier in the
  // session (with some other configuration) cannot answer in place of ours.
  let desktop: DesktopBus;
  const tool = (cmd: string, args: string[]) => desktop.tool(cmd, args);
  const pickFile = () => desktop.pickFile;
  const exitFile = () => join(desktop.dir, 'exit-code');

  const invoke = (cmd: string, args: unknown = {}) => session.executeAsync<{ ok?: unknown; err?: unknown }>(INVOKE, [cmd, args]);

  const logged = (): Logged[] => desktop.logged();

  const waitLogged = async (summary: string): Promise<Logged> => {
    await until(() => logged().some((l) => l.summary === summary), 15_000, `notification "${summary}"`);
    return logged().find((l) => l.summary === summary)!;
  };

  /** The Notify call as it went over the bus, from its summary to the end of its hints. */
  const wireCall = async (summary: string): Promise<string> => {
    const marker = `string "${summary}"`;
    await until(() => monitorText.includes(marker), 10_000, `Notify call for ${summary}`);
    const start = monitorText.lastIndexOf('member=Notify', monitorText.indexOf(marker));
    const end = monitorText.indexOf('int32 -1', monitorText.indexOf(marker));
    return monitorText.slice(start, end);
  };

  /** Picks the context-menu entry containing `text` on the notifications on screen; returns the menu. */
  const pick = async (text: string): Promise<string> => {
    writeFileSync(pickFile(), text);
    const menu = `${pickFile()}.menu`;
    writeFileSync(menu, '');
    tool('dunstctl', ['context']);
    await until(() => readFileSync(menu, 'utf8').length > 0, 10_000, 'the context menu');
    return readFileSync(menu, 'utf8');
  };

  const seen = async (handle: string, event: string): Promise<unknown[]> => {
    await session.switchTo(handle);
    return session.execute<unknown[]>(`return (window.__seen || {})[${JSON.stringify(event)}] || []`);
  };

  const waitSeen = async (handle: string, event: string, ok: (v: unknown[]) => boolean): Promise<unknown[]> => {
    await session.switchTo(handle);
    return session.waitFor<unknown[]>(`return (window.__seen || {})[${JSON.stringify(event)}] || []`, ok, 10_000);
  };

  const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

  beforeAll(async () => {
    requireDisplay();
    desktop = await startDesktopBus('mivo-notify-');
    const env = desktop.env;

    monitor = spawn('dbus-monitor', ["interface='org.freedesktop.Notifications',member='Notify'"], {
      env,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    monitor.stdout!.on('data', (d: Buffer) => (monitorText += d.toString('utf8')));

    host = new Host(spawn('/usr/bin/python3', [join(FIXTURES, 'fake_sni_host.py')], { env, stdio: ['pipe', 'pipe', 'inherit'] }));
    await until(() => host.events.some((e) => e.event === 'ready'), 10_000, 'the status-notifier host');
    // dbus-monitor loses its own name as it becomes a monitor: from then on it sees every call.
    await until(() => monitorText.includes('member=NameLost'), 10_000, 'dbus-monitor to listen');

    driver = await Driver.start({ ...env, MIVO_REAL_BIN: MIVO_BIN, MIVO_EXIT_FILE: exitFile() });
    session = await driver.session(join(FIXTURES, 'exit-code.sh'));
    main = await session.handleWhere((u) => u === 'app://localhost/index.html');
    mini = await session.handleWhere((u) => u === 'app://localhost/#/mini');
    const events = ['mivo://toast-action', 'mivo://open-settings', 'mivo://pause-reminders', 'mivo://quit-requested', 'mivo://mini-toggled'];
    for (const h of [main, mini]) {
      await session.switchTo(h);
      await session.execute(LISTEN, [events]);
    }
    await session.switchTo(main);
  });

  afterAll(async () => {
    await driver?.closeAndReap(session);
    host?.proc.kill();
    monitor?.kill();
    desktop?.stop();
  });

  it('a to-do notification offers its two buttons and the picked one reaches every window', async () => {
    tool('dunstctl', ['close-all']);
    await session.switchTo(main);
    const title = '交周报 <&> 给老王';
    expect(
      await invoke('notify_reminder_native', { id: 'td:i42', kind: 'todo', title, body: '<b>今天</b> & 明天', intrusive: false }),
    ).toEqual({ ok: null });
    const shown = await waitLogged(title);
    // The title is plain text; the body was escaped, so the server shows the tags as typed.
    expect(shown.body).toBe('&lt;b&gt;今天&lt;/b&gt; &amp; 明天');
    expect(shown.urgency).toBe('NORMAL');
    expect(shown.desktop_entry).toBe('app.mivo.desktop');
    const wire = await wireCall(title);
    expect(wire).toMatch(/string "done\|td:i42"\s+string "勾掉"\s+string "postpone\|td:i42"\s+string "顺延到明天"\s+string "default"/);
    expect(wire).not.toContain('完成');
    expect(wire).toMatch(/string "suppress-sound"\s+variant\s+boolean true/);

    const menu = await pick('顺延到明天');
    expect(menu).toContain('[');
    expect(menu).toMatch(/#勾掉 .*done\|td:i42/);
    expect(menu).toMatch(/#顺延到明天 .*postpone\|td:i42/);
    expect(await waitSeen(main, 'mivo://toast-action', (v) => v.length > 0)).toEqual(['postpone|td:i42']);
    expect(await waitSeen(mini, 'mivo://toast-action', (v) => v.length > 0)).toEqual(['postpone|td:i42']);
  });

  it('an intrusive event notification is critical with sound; a body click opens it', async () => {
    tool('dunstctl', ['close-all']);
    await session.switchTo(main);
    await session.execute('window.__seen["mivo://toast-action"].length = 0');
    const title = '组会 15:00';
    expect(await invoke('notify_reminder_native', { id: 'ev:i7:2026-12-16', kind: 'event', title, body: '三楼', intrusive: true })).toEqual({ ok: null });
    expect((await waitLogged(title)).urgency).toBe('CRITICAL');
    const wire = await wireCall(title);
    // 打开 is the body click's own action, listed once.
    expect(wire).toMatch(/string "完成"\s+string "snooze\|ev:i7:2026-12-16"\s+string "稍后 10 分钟"\s+string "default"\s+string "打开"\s+\]/);
    expect(wire.match(/"打开"/g)).toHaveLength(1);
    expect(wire).not.toContain('suppress-sound');
    expect(wire).toContain('string "sound-name"');
    tool('dunstctl', ['action', '0']);
    expect(await waitSeen(main, 'mivo://toast-action', (v) => v.length > 0)).toEqual(['open|ev:i7:2026-12-16']);
  });

  it('the focus timer: past by 5 s shows at once, past by 20 s never, cancel and later schedules win', async () => {
    tool('dunstctl', ['close-all']);
    await session.switchTo(main);
    await session.execute('window.__seen["mivo://toast-action"].length = 0');
    const now = () => Date.now();

    expect(await invoke('schedule_focus_toast', { atMs: now() - 5000, title: '专注 past5', body: '歇一会儿' })).toEqual({ ok: null });
    await waitLogged('专注 past5');
    const focusWire = await wireCall('专注 past5');
    expect(focusWire).toMatch(/array \[\s+string "default"\s+string "打开"\s+\]/);
    expect(focusWire).not.toContain('open|focus:active');
    tool('dunstctl', ['action', '0']);
    expect(await waitSeen(main, 'mivo://toast-action', (v) => v.length > 0)).toEqual(['open|focus:active']);

    await invoke('schedule_focus_toast', { atMs: now() - 20_000, title: '专注 past20', body: 'x' });
    await pause(1500); // its thread decides alone, before any later schedule could supersede it
    expect(logged().map((l) => l.summary)).not.toContain('专注 past20');
    // Each next call lands well before the moment it must beat, even when a busy machine answers slowly.
    await invoke('schedule_focus_toast', { atMs: now() + 5000, title: '专注 cancelled', body: 'x' });
    expect(await invoke('cancel_focus_toast')).toEqual({ ok: null });
    await invoke('schedule_focus_toast', { atMs: now() + 5000, title: '专注 T1', body: 'x' });
    await invoke('schedule_focus_toast', { atMs: now() + 7000, title: '专注 T2', body: 'x' });
    await waitLogged('专注 T2');
    await pause(2500); // past every other moment and its grace
    const titles = logged().map((l) => l.summary);
    expect(titles.filter((t) => t?.startsWith('专注'))).toEqual(['专注 past5', '专注 T2']);
  });

  it('the tray item registers with its id, tooltip, icon and the empty agenda', async () => {
    await until(() => host.events.some((e) => e.event === 'registered'), 10_000, 'the tray item');
    const props = await host.ask<{ id: string; tooltip: string; pixmaps: { width: number; height: number }[] }>('props');
    expect(props.id).toBe('mivo-tray');
    expect(props.tooltip).toBe('Mivo — 在的');
    expect(props.pixmaps.map((p) => [p.width, p.height])).toEqual([[16, 16]]);
    expect((await host.layout()).map((e) => [e.type, e.label, e.enabled])).toEqual([
      ['standard', '今天暂无日程', false],
      ['separator', '', true],
      ['standard', '打开 Mivo', true],
      ['standard', '暂停提醒 1 小时', true],
      ['standard', '设置', true],
      ['standard', '退出', true],
    ]);
  });

  it("the menu shows the first three of today's items, and the empty line again for none", async () => {
    await session.switchTo(main);
    expect(await invoke('set_tray_today', { items: ['09:00 站会', '午饭 <小区>', '交周报', '健身', '读书'] })).toEqual({ ok: null });
    const labels = (await host.layout()).map((e) => (e.type === 'separator' ? '---' : (e.enabled ? '+' : '-') + e.label));
    expect(labels).toEqual(['-今日日程', '-  09:00 站会', '-  午饭 <小区>', '-  交周报', '---', '+打开 Mivo', '+暂停提醒 1 小时', '+设置', '+退出']);
    await invoke('set_tray_today', { items: [] });
    expect((await host.layout()).map((e) => e.label).slice(0, 2)).toEqual(['今天暂无日程', '']);
    // "_" marks an access key in the menu protocol: a literal one travels doubled, so hosts show it as written.
    await invoke('set_tray_today', { items: ['周报_v2'] });
    expect((await host.layout())[1].label).toBe('  周报__v2');
  });

  it('a click sent for a layout fetched before the agenda changed runs that entry, or nothing', async () => {
    await session.switchTo(main);
    await session.execute('window.__seen["mivo://pause-reminders"].length = 0; window.__seen["mivo://open-settings"].length = 0');
    await invoke('set_tray_today', { items: ['09:00 站会'] });
    const before = await host.layout();
    const idOf = (label: string) => before.find((e) => e.label === label)!.dbus_id;
    await invoke('set_tray_today', { items: ['a', 'b', 'c'] });
    await host.ask('click_id', { id: idOf('暂停提醒 1 小时') });
    await host.ask('click_id', { id: idOf('设置') });
    expect(await waitSeen(main, 'mivo://open-settings', (v) => v.length > 0)).toEqual([null]);
    expect(await seen(main, 'mivo://pause-reminders')).toEqual([null]);
    for (const h of [mini, main]) {
      await session.switchTo(h);
      await session.execute('window.__seen["mivo://pause-reminders"].length = 0; window.__seen["mivo://open-settings"].length = 0');
    }
  });

  it('the care badge and tooltip follow set_tray_care and go back with an empty one', async () => {
    await session.switchTo(main);
    const argbAt = (p: { width: number; argb: string }, x: number, y: number) =>
      Array.from(Buffer.from(p.argb, 'base64').subarray((y * p.width + x) * 4, (y * p.width + x) * 4 + 4));
    type Props = { tooltip: string; pixmaps: { width: number; height: number; argb: string }[] };
    expect(await invoke('set_tray_care', { text: '2 件事要盯', count: 3 })).toEqual({ ok: null });
    let props = await host.ask<Props>('props');
    expect(props.tooltip).toBe('Mivo — 2 件事要盯');
    expect([props.pixmaps[0].width, props.pixmaps[0].height]).toEqual([32, 32]);
    expect(argbAt(props.pixmaps[0], 24, 22)).toEqual([255, 255, 255, 255]); // top bar of the "3"
    expect(argbAt(props.pixmaps[0], 24, 23)).toEqual([255, 214, 73, 74]); // the disk behind it
    await invoke('set_tray_care', {});
    props = await host.ask<Props>('props');
    expect(props.tooltip).toBe('Mivo — 在的');
    expect(argbAt(props.pixmaps[0], 24, 22)).not.toEqual([255, 255, 255, 255]);
  });

  it('menu entries fire their handlers; agenda lines do nothing', async () => {
    await invoke('set_tray_today', { items: ['09:00 站会'] });
    await host.click('暂停提醒 1 小时');
    expect(await waitSeen(main, 'mivo://pause-reminders', (v) => v.length > 0)).toEqual([null]);
    expect(await seen(mini, 'mivo://pause-reminders')).toEqual([null]);
    await host.ask('click', { index: 1 }); // "  09:00 站会", disabled
    await host.click('设置');
    expect(await waitSeen(main, 'mivo://open-settings', (v) => v.length > 0)).toEqual([null]);
    expect(windowsNamed('Mivo', true).length).toBe(1);
    expect(await seen(main, 'mivo://pause-reminders')).toEqual([null]);
  });

  it('Activate on the item toggles the mini bar', async () => {
    expect(windowsNamed('Mivo 迷你条', true)).toEqual([]);
    await host.ask('activate');
    await until(() => windowsNamed('Mivo 迷你条', true).length === 1, 10_000, 'mini to show');
    expect(await waitSeen(mini, 'mivo://mini-toggled', (v) => v.length > 0)).toEqual([null]);
    await pause(500); // a separate click, not the second half of a double click
    await host.ask('activate');
    await until(() => windowsNamed('Mivo 迷你条', true).length === 0, 10_000, 'mini to hide');
    expect(await seen(mini, 'mivo://mini-toggled')).toEqual([null]);
  });

  it('a notifier that cannot be reached is reported to the caller, so the page can fall back', async () => {
    await session.switchTo(main);
    desktop.dunst.kill();
    await until(() => !desktop.notifierOwned(), 10_000, 'dunst to leave the bus');
    const r = await invoke('notify_reminder_native', { id: 'td:9', kind: 'todo', title: '无人接收', body: 'x', intrusive: false });
    expect(r.ok).toBeUndefined();
    expect(String(r.err)).toMatch(/^系统通知失败: /);
  });

  it('退出 announces itself to the pages, then the process ends with code 0', async () => {
    await session.switchTo(main);
    // The page's listener answers by storing a file (the notification server has left this bus): the
    // process ends only once it has answered.
    await session.execute(`window.__MIVO_BRIDGE__.listen('mivo://quit-requested', (p) =>
      window.__MIVO_BRIDGE__.invoke('attachment_write', new TextEncoder().encode('听到退出 ' + JSON.stringify(p)), { headers: { 'x-id': 'quit-heard' } }));`);
    // A focus toast due in a minute must not hold the exit up until its moment.
    expect(await invoke('schedule_focus_toast', { atMs: Date.now() + 60_000, title: '专注 pending', body: 'x' })).toEqual({ ok: null });
    await host.click('退出');
    // Well before the minute the timer waits for.
    await until(() => existsSync(exitFile()) && readFileSync(exitFile(), 'utf8').trim() !== '', 15_000, 'the process to end');
    expect(readFileSync(exitFile(), 'utf8').trim()).toBe('0');
    expect(readFileSync(join(desktop.env.XDG_DATA_HOME!, 'app.mivo.desktop', 'attachments', 'quit-heard'), 'utf8')).toBe('听到退出 null');
  });
});
