// The main window keeps painting where an XIM server runs that GTK has no module for (an input
// method without its GTK 3 front end): the views must not type through XIM, under which they stop
// showing new frames. Read from the display's own frame buffer, which is what the user sees.
import { spawn, type ChildProcess } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MIVO_BIN } from './harness';
import { FIXTURES, startDesktopBus, type DesktopBus } from './desktopBus';
import { startDisplay, type Display } from './display';
import { Driver, type Session } from './webdriver';
import { changedPixels, type Geometry } from './x11';
import { type Picture } from './xwd';

const CARD = '[data-testid=first-run] .card';

describe('an XIM server without a GTK module on the display', () => {
  let display: Display;
  let owner: ChildProcess;
  let desktop: DesktopBus;
  let driver: Driver;
  let session: Session;

  beforeAll(async () => {
    display = await startDisplay();
    owner = spawn('/usr/bin/python3', [join(FIXTURES, 'xim_selection_owner.py'), 'none'], {
      env: { ...process.env, DISPLAY: display.name, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8', NO_AT_BRIDGE: '1' },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    await new Promise<void>((resolve, reject) => {
      createInterface({ input: owner.stdout! }).once('line', (l) => (l === 'ready' ? resolve() : reject(new Error(l))));
      owner.once('exit', (code) => reject(new Error(`the XIM stand-in ended (${code})`)));
    });
    desktop = await startDesktopBus('mivo-xim-', {
      DISPLAY: display.name,
      LANG: 'zh_CN.UTF-8',
      LC_ALL: 'zh_CN.UTF-8',
      XMODIFIERS: '@im=none',
    });
    delete desktop.env.GTK_IM_MODULE;
    driver = await Driver.start(desktop.env);
    session = await driver.session(MIVO_BIN);
    await session.switchTo(await session.handleWhere((u) => u === 'app://localhost/index.html', 30_000));
  });

  afterAll(async () => {
    await driver?.closeAndReap(session);
    desktop?.stop();
    owner?.kill();
    display?.stop();
  });

  /** Where the main window lies on the screen. */
  const mainArea = (): Geometry => {
    const id = display.run('xdotool', ['search', '--onlyvisible', '--name', '^Mivo$']).trim().split('\n')[0];
    const out = display.run('xwininfo', ['-id', id]);
    const num = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)?.[1]);
    return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') };
  };

  /** The screen once two reads a moment apart agree in `area`. */
  const settled = async (area: Geometry): Promise<Picture> => {
    let last = display.screen();
    const end = Date.now() + 10_000;
    while (Date.now() < end) {
      await new Promise((r) => setTimeout(r, 300));
      const next = display.screen();
      if (changedPixels(last, next, area) === 0) return next;
      last = next;
    }
    throw new Error('the screen kept changing');
  };

  it('the main window shows the first-run dialog when it is shown again', async () => {
    await session.waitFor<boolean>(`return !!document.querySelector(${JSON.stringify(CARD)})`, (v) => v, 30_000);
    const area = mainArea();
    // A blinking caret (the chat field takes the focus once the dialog closes) would never let it settle.
    await session.execute(`const style = document.createElement('style');
      style.textContent = '* { caret-color: transparent !important; }';
      document.head.appendChild(style);`);
    await session.execute('return window.__mivoAutomation.setPrefs({ ftuDone: true })');
    await session.waitFor<boolean>('return !document.querySelector("[data-testid=first-run]")', (v) => v);
    const before = await settled(area);
    await session.execute('return window.__mivoAutomation.setPrefs({ ftuDone: false })');
    await session.waitFor<boolean>(`return !!document.querySelector(${JSON.stringify(CARD)})`, (v) => v);
    // The dialog dims the whole page behind its card: most of the window is new on the screen within
    // 10 s. A window that stopped painting shows none of it.
    const half = (area.width * area.height) / 2;
    let most = 0;
    const end = Date.now() + 10_000;
    while (Date.now() < end && most < half) {
      most = Math.max(most, changedPixels(before, display.screen(), area));
      await new Promise((r) => setTimeout(r, 300));
    }
    expect(most).toBeGreaterThanOrEqual(half);
  });
});
