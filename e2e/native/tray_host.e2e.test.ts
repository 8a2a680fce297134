// The real executable on a desktop without a status-notifier host: the tray shows nowhere, so closing
// the main window quits (after a one-time notice says so); a host that appears later gets the item.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterEach, describe, expect, it } from 'vitest';
import { MIVO_BIN, requireDisplay } from './harness';
import { FIXTURES, startDesktopBus, type DesktopBus } from './desktopBus';
import { Driver, type Session } from './webdriver';
import { requestClose, until, windowsNamed } from './x11';

const NOTICE = 'Mivo 没有托盘图标';

describe('the tray without a status-notifier host', () => {
  let desktop: DesktopBus | undefined;
  let driver: Driver | undefined;
  let session: Session | undefined;
  let host: ChildProcess | undefined;

  afterEach(async () => {
    await driver?.closeAndReap(session);
    host?.kill();
    desktop?.stop();
    session = driver = host = desktop = undefined;
  });

  const start = async (prefix: string) => {
    requireDisplay();
    desktop = await startDesktopBus(prefix);
    const exitFile = join(desktop.dir, 'exit-code');
    driver = await Driver.start({ ...desktop.env, MIVO_REAL_BIN: MIVO_BIN, MIVO_EXIT_FILE: exitFile });
    session = await driver.session(join(FIXTURES, 'exit-code.sh'));
    await session.handleWhere((u) => u === 'app://localhost/index.html');
    await until(() => windowsNamed('Mivo', true).length === 1, 15_000, 'the main window');
    const exited = () => (existsSync(exitFile) ? readFileSync(exitFile, 'utf8').trim() : '');
    return { desktop, session, exited };
  };

  it('says so once, and closing the main window quits with code 0 after announcing it', async () => {
    const { desktop, session, exited } = await start('mivo-nohost-');
    await until(() => desktop.logged().some((l) => l.summary === NOTICE), 15_000, 'the no-tray notice');
    const notice = desktop.logged().find((l) => l.summary === NOTICE)!;
    expect(notice.body).toBe('桌面上没有系统托盘,关闭主窗口将直接退出 Mivo');
    expect(notice.desktop_entry).toBe('app.mivo.desktop');

    // The page's listener answers with a notification: the process ends only once it has answered.
    await session.execute(`window.__MIVO_BRIDGE__.listen('mivo://quit-requested', (p) =>
      window.__MIVO_BRIDGE__.invoke('plugin:notification|notify', { title: '听到退出', body: JSON.stringify(p) }));`);
    requestClose('Mivo');
    await until(() => exited() !== '', 15_000, 'the process to end');
    expect(exited()).toBe('0');
    await until(() => desktop.logged().some((l) => l.summary === '听到退出'), 10_000, "the page's answer");
    expect(desktop.logged().filter((l) => l.summary === '听到退出').map((l) => l.body)).toEqual(['null']);
    expect(desktop.logged().filter((l) => l.summary === NOTICE)).toHaveLength(1);
  });

  it('a host that appears after the start gets the item, and closing then only hides', async () => {
    const { desktop, session, exited } = await start('mivo-latehost-');
    await until(() => desktop.logged().some((l) => l.summary === NOTICE), 15_000, 'the no-tray notice');

    host = spawn('/usr/bin/python3', [join(FIXTURES, 'fake_sni_host.py')], {
      env: desktop.env,
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const events: { event?: string; service?: string }[] = [];
    createInterface({ input: host.stdout! }).on('line', (line) => events.push(JSON.parse(line)));
    await until(() => events.some((e) => e.event === 'registered'), 15_000, 'the item to register with the late host');
    expect(events.find((e) => e.event === 'registered')!.service).toMatch(/^org\.kde\.StatusNotifierItem-\d+-1$/);

    await session.execute('window.__kept = 7');
    requestClose('Mivo');
    await until(() => windowsNamed('Mivo', true).length === 0, 10_000, 'main to hide');
    await new Promise((r) => setTimeout(r, 1500)); // longer than the quit delay
    expect(exited()).toBe('');
    expect(await session.execute('return window.__kept')).toBe(7);
    expect(desktop.logged().filter((l) => l.summary === NOTICE)).toHaveLength(1);
  });
});
