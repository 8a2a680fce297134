import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MIVO_BIN, requireDisplay } from './harness';
import { FIXTURES, startDesktopBus, type DesktopBus } from './desktopBus';
import { Driver, type Session } from './webdriver';
import { activeWindowName, geometry, requestClose, screenSize, until, windowsNamed } from './x11';

const COLD_LINK = 'mivo://open/today?from=cold';

describe('the real executable', () => {
  let driver: Driver;
  let session: Session;
  let env: NodeJS.ProcessEnv;
  let mainHandle: string;
  let miniHandle: string;
  // Its own bus with a status-notifier host, as on a desktop with a tray: closing then only hides.
  let desktop: DesktopBus;
  let host: ChildProcess;

  beforeAll(async () => {
    requireDisplay();
    desktop = await startDesktopBus('mivo-shell-');
    env = desktop.env;
    host = spawn('/usr/bin/python3', [join(FIXTURES, 'fake_sni_host.py')], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    const hostEvents: { event?: string }[] = [];
    createInterface({ input: host.stdout! }).on('line', (line) => hostEvents.push(JSON.parse(line)));
    await until(() => hostEvents.some((e) => e.event === 'ready'), 10_000, 'the status-notifier host');
    driver = await Driver.start(env);
    // Started the way the desktop starts it for a link, with no copy running yet.
    session = await driver.session(MIVO_BIN, [COLD_LINK]);
    await until(() => windowsNamed('Mivo', true).length === 1, 15_000, 'the main window');
    mainHandle = await session.handleWhere((u) => u === 'app://localhost/index.html');
    miniHandle = await session.handleWhere((u) => u === 'app://localhost/#/mini');
    await until(() => hostEvents.some((e) => e.event === 'registered'), 10_000, 'the tray item');
  });

  afterAll(async () => {
    await driver?.closeAndReap(session);
    host?.kill();
    desktop?.stop();
  });

  it('hands the link of a cold start to the page as deep-link://new-url', async () => {
    await session.switchTo(mainHandle);
    const got = await session.executeAsync<unknown>(`
      const done = arguments[0];
      window.__MIVO_BRIDGE__.listen('deep-link://new-url', (urls) => done(urls));
      setTimeout(() => done('none'), 10000);`);
    expect(got).toEqual([COLD_LINK]);
  });

  it('gives both windows the application icon and installs it with the desktop entry', async () => {
    // The toolkit's leader window is named after the program too ("mivo"): keep the exact titles only.
    const iconSizes = (title: string) => {
      const ids = windowsNamed(title, false).filter(
        (id) => spawnSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).stdout.trim() === title,
      );
      expect(ids).toHaveLength(1);
      const out = spawnSync('xprop', ['-id', ids[0], '_NET_WM_ICON'], { encoding: 'utf8' }).stdout;
      return [...out.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => Number(m[1]));
    };
    // The 16 × 16 default icon and larger sizes (the toolkit leaves out what the display cannot take).
    expect(iconSizes('Mivo')).toEqual(expect.arrayContaining([16, 32, 128]));
    // The mini bar has no X window before it is first shown: bring it up from the tray and back.
    const activate = () => host.stdin!.write(JSON.stringify({ seq: 1, op: 'activate' }) + '\n');
    activate();
    await until(() => windowsNamed('Mivo 迷你条', true).length === 1, 10_000, 'mini to show');
    expect(iconSizes('Mivo 迷你条')).toEqual(expect.arrayContaining([16, 32, 128]));
    await new Promise((r) => setTimeout(r, 600)); // a separate click, not half of a double click
    activate();
    await until(() => windowsNamed('Mivo 迷你条', true).length === 0, 10_000, 'mini to hide');
    const data = env.XDG_DATA_HOME!;
    const entry = readFileSync(join(data, 'applications', 'app.mivo.desktop.desktop'), 'utf8');
    expect(entry).toMatch(/^Icon=app\.mivo\.desktop$/m);
    for (const size of ['16x16', '32x32', '128x128', '256x256']) {
      expect(existsSync(join(data, 'icons', 'hicolor', size, 'apps', 'app.mivo.desktop.png'))).toBe(true);
    }
  });

  it('keeps its folders and database to the user alone, and is the handler GLib finds for mivo:// links', async () => {
    const mode = (path: string) => statSync(path).mode & 0o777;
    const data = join(env.XDG_DATA_HOME!, 'app.mivo.desktop');
    await session.switchTo(mainHandle);
    await until(() => existsSync(join(data, 'mivo.db')), 15_000, 'the database');
    expect(mode(data).toString(8)).toBe('700');
    expect(mode(join(env.XDG_CACHE_HOME!, 'app.mivo.desktop')).toString(8)).toBe('700');
    expect(mode(join(data, 'mivo.db')).toString(8)).toBe('600');
    for (const side of ['mivo.db-wal', 'mivo.db-shm']) {
      if (existsSync(join(data, side))) expect(mode(join(data, side)).toString(8), side).toBe('600');
    }
    // gio's own words are translated: read them in the C locale (the suites run under zh_CN.UTF-8).
    const handler = spawnSync('gio', ['mime', 'x-scheme-handler/mivo'], { env: { ...env, LC_ALL: 'C', LANGUAGE: '' }, encoding: 'utf8' }).stdout;
    // The first line names the default (the registered ones, listed below it, do not make a default).
    expect(handler.split('\n')[0]).toMatch(/: app\.mivo\.desktop\.desktop$/);
  });

  it('maps "main" centred at its configured size and keeps "mini" hidden', async () => {
    const [main] = windowsNamed('Mivo', true);
    const g = geometry(main);
    expect([g.width, g.height]).toEqual([1500, 760]);
    const screen = screenSize();
    expect(Math.abs(g.x + g.width / 2 - screen.width / 2)).toBeLessThanOrEqual(40);
    expect(windowsNamed('Mivo 迷你条', true)).toEqual([]);
  });

  it('gives each page its window role', async () => {
    await session.switchTo(mainHandle);
    expect(await session.waitFor<string>('return document.documentElement.dataset.window', (v) => !!v)).toBe('main');
    expect(await session.title()).toBe('Mivo');
    await session.switchTo(miniHandle);
    expect(await session.waitFor<string>('return document.documentElement.dataset.window', (v) => !!v)).toBe('mini');
    expect(await session.execute('return !!document.querySelector("[data-testid=mini-root]")')).toBe(true);
  });

  it('serves the page with a policy that blocks inline scripts and eval', async () => {
    await session.switchTo(mainHandle);
    const result = await session.executeAsync<{ inline: boolean; evalBlocked: boolean; fnBlocked: boolean }>(`
      const done = arguments[arguments.length - 1];
      window.__inlineRan = false;
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.body.appendChild(s);
      let evalBlocked = false, fnBlocked = false;
      try { window.eval('1 + 1'); } catch (e) { evalBlocked = true; }
      try { new Function('return 1')(); } catch (e) { fnBlocked = true; }
      setTimeout(() => done({ inline: window.__inlineRan, evalBlocked, fnBlocked }), 100);
    `);
    expect(result).toEqual({ inline: false, evalBlocked: true, fnBlocked: true });
  });

  it('hides a window on a close request and keeps its page', async () => {
    await session.switchTo(mainHandle);
    await session.execute('window.__kept = 42');
    requestClose('Mivo');
    await until(() => windowsNamed('Mivo', true).length === 0, 10_000, 'main to hide');
    // The page lives on while hidden.
    expect(await session.execute('return window.__kept')).toBe(42);
  });

  it('a second start exits 0 and brings the running main window back with its state', async () => {
    const second = spawnSync(MIVO_BIN, [], { env, timeout: 20_000 });
    expect(second.status).toBe(0);
    await until(() => windowsNamed('Mivo', true).length === 1, 10_000, 'main to come back');
    await until(() => activeWindowName() === 'Mivo', 5_000, 'main to be focused');
    await session.switchTo(mainHandle);
    expect(await session.execute('return window.__kept')).toBe(42);
    // No second copy of the window appeared.
    expect(windowsNamed('Mivo', true).length).toBe(1);
  });

  it('a second start with a link that is not UTF-8 says why and exits non-zero, handing nothing over', async () => {
    await session.switchTo(mainHandle);
    await session.execute(`window.__links = []; window.__MIVO_BRIDGE__.listen('deep-link://new-url', (u) => window.__links.push(u));`);
    // The bytes go through a shell: a string of this test would reach the program as UTF-8.
    const second = spawnSync('/bin/sh', ['-c', `exec "$0" "$(printf 'mivo://a/\\377\\376')"`, MIVO_BIN], { env, timeout: 20_000, encoding: 'utf8' });
    expect(second.status).not.toBe(0);
    expect(second.status).not.toBeNull();
    expect(second.stderr).toContain('链接不是 UTF-8 文本,没有打开: mivo://a/\\377\\376');
    expect(second.stderr).not.toContain('CRITICAL');
    // A readable link after it still arrives: the running copy is fine and hears of later starts.
    expect(spawnSync(MIVO_BIN, ['mivo://open/today?from=after'], { env, timeout: 20_000 }).status).toBe(0);
    await session.waitFor<unknown[]>('return window.__links', (l) => l.length > 0, 10_000);
    expect(await session.execute('return window.__links')).toEqual([['mivo://open/today?from=after']]);
  });
});
