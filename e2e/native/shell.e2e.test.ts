import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { freshEnv, MIVO_BIN, requireDisplay } from './harness';
import { Driver, type Session } from './webdriver';
import { activeWindowName, geometry, requestClose, screenSize, until, windowsNamed } from './x11';

describe('the real executable', () => {
  let driver: Driver;
  let session: Session;
  let env: NodeJS.ProcessEnv;
  let mainHandle: string;
  let miniHandle: string;

  beforeAll(async () => {
    requireDisplay();
    env = freshEnv();
    driver = await Driver.start(env);
    session = await driver.session(MIVO_BIN);
    await until(() => windowsNamed('Mivo', true).length === 1, 15_000, 'the main window');
    mainHandle = await session.handleWhere((u) => u === 'app://localhost/index.html');
    miniHandle = await session.handleWhere((u) => u === 'app://localhost/#/mini');
  }, 60_000);

  afterAll(async () => {
    await session?.close();
    driver?.stop();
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
});
