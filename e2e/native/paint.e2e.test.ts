// What the X server shows of each window, under the locale nearly every user runs: a visible change
// in the page must reach the screen. The engine's own page snapshot renders the page itself and
// would show the change even when the window never does, so these look at the display with xwd.
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MIVO_BIN, requireDisplay } from './harness';
import { startDesktopBus, type DesktopBus } from './desktopBus';
import { Driver, type Session } from './webdriver';
import { changedPixels, grabWindow, ownWindow, until, type Geometry, type Picture } from './x11';

const MINI_TITLE = 'Mivo 迷你条';
const RECT = `const r = document.querySelector(arguments[0]).getBoundingClientRect();
  return { x: Math.floor(r.left), y: Math.floor(r.top), width: Math.ceil(r.width), height: Math.ceil(r.height) };`;

/** The names of the threads of each web process the program (by its window's process) started. */
function webProcessThreads(windowId: string): string[][] {
  const pid = /= (\d+)/.exec(spawnSync('xprop', ['-id', windowId, '_NET_WM_PID'], { encoding: 'utf8' }).stdout)?.[1];
  const children = readdirSync('/proc').filter((d) => {
    if (!/^\d+$/.test(d)) return false;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1] === pid && stat.includes('(WebKitWebProces');
    } catch {
      return false;
    }
  });
  return children.map((d) =>
    readdirSync(`/proc/${d}/task`).map((t) => readFileSync(`/proc/${d}/task/${t}/comm`, 'utf8').trim()),
  );
}

/** A picture of the window once two taken a moment apart agree in `area` (the page has settled). */
async function settled(id: string, area: Geometry): Promise<Picture> {
  let last = grabWindow(id);
  const end = Date.now() + 10_000;
  while (Date.now() < end) {
    await new Promise((r) => setTimeout(r, 300));
    const next = grabWindow(id);
    if (changedPixels(last, next, area) === 0) return next;
    last = next;
  }
  throw new Error('the window kept changing');
}

/** Waits until the window shows at least `pixels` changed pixels in `area` since `before`; the most seen. */
async function changedSince(id: string, before: Picture, area: Geometry, pixels: number): Promise<number> {
  let most = 0;
  const end = Date.now() + 10_000;
  while (Date.now() < end && most < pixels) {
    most = Math.max(most, changedPixels(before, grabWindow(id), area));
    await new Promise((r) => setTimeout(r, 200));
  }
  return most;
}

describe('the windows paint what their pages show, under zh_CN.UTF-8', () => {
  let desktop: DesktopBus;
  let driver: Driver;
  let session: Session;
  let mainHandle: string;
  let miniHandle: string;

  beforeAll(async () => {
    requireDisplay();
    // No input method runs on this display: GTK's own choice for a Chinese locale is its XIM module.
    desktop = await startDesktopBus('mivo-paint-', { LANG: 'zh_CN.UTF-8', LC_ALL: 'zh_CN.UTF-8' });
    delete desktop.env.GTK_IM_MODULE;
    delete desktop.env.XMODIFIERS;
    driver = await Driver.start(desktop.env);
    session = await driver.session(MIVO_BIN);
    mainHandle = await session.handleWhere((u) => u === 'app://localhost/index.html');
    miniHandle = await session.handleWhere((u) => u.endsWith('#/mini'));
    await session.switchTo(mainHandle);
  });

  afterAll(async () => {
    await driver?.closeAndReap(session);
    desktop?.stop();
  });

  it('shows the first-run dialog when it appears', async () => {
    await session.waitFor<boolean>('return !!document.querySelector("[data-testid=first-run] .card")', (v) => v, 20_000);
    const card = await session.execute<Geometry>(RECT, ['[data-testid=first-run] .card']);
    const main = ownWindow('Mivo', desktop.env)!;
    expect(main).toBeDefined();
    // Closed, then shown again by the store, as a fresh profile shows it.
    await session.execute('return window.__mivoAutomation.setPrefs({ ftuDone: true })');
    await session.waitFor<boolean>('return !document.querySelector("[data-testid=first-run]")', (v) => v);
    // The whole page: the dialog dims all of it, while its white card over the white page changes
    // only where the card's texts and controls lie (how much depends on what the page shows behind).
    const page = await session.execute<Geometry>('return { x: 0, y: 0, width: window.innerWidth, height: window.innerHeight }');
    expect(card.width * card.height).toBeGreaterThan(0);
    const before = await settled(main, page);
    await session.execute('return window.__mivoAutomation.setPrefs({ ftuDone: false })');
    await session.waitFor<boolean>('return !!document.querySelector("[data-testid=first-run] .card")', (v) => v);
    // Most of the window is new on the screen.
    const area = page.width * page.height;
    expect(await changedSince(main, before, page, area / 2)).toBeGreaterThanOrEqual(area / 2);
  });

  it('shows a character typed into the mini bar', async () => {
    const hotkey = await session.executeAsync<string>(
      'const done = arguments[0]; window.__MIVO_BRIDGE__.invoke("get_active_hotkey", {}).then(done, () => done(""))',
    );
    expect(hotkey).not.toBe('');
    const press = () => desktop.tool('xdotool', ['key', '--clearmodifiers', hotkey.toLowerCase()]);
    press();
    await until(() => ownWindow(MINI_TITLE, desktop.env) !== undefined, 10_000, 'the mini bar');
    const mini = ownWindow(MINI_TITLE, desktop.env)!;
    await session.switchTo(miniHandle);
    // The blinking caret would change pixels by itself.
    await session.execute('document.querySelector("[data-testid=mini-input]").style.caretColor = "transparent"');
    const field = await session.execute<Geometry>(RECT, ['[data-testid=mini-input]']);
    const before = await settled(mini, field);
    await session.type('[data-testid=mini-input]', '米');
    await session.waitFor<string>('return document.querySelector("[data-testid=mini-input]").value', (v) => v === '米');
    // A glyph of the field's size covers far more than this.
    expect(await changedSince(mini, before, field, 40)).toBeGreaterThanOrEqual(40);
    await session.switchTo(mainHandle);
  });

  it('draws both pages without a GL context: their web process runs no GL rasteriser or compositor', () => {
    // Both pages are plain documents drawn in software; a GL context would cost the most memory and
    // start-up time (with Mesa's software GL: a rasteriser thread per core) for nothing.
    const processes = webProcessThreads(ownWindow('Mivo', desktop.env)!);
    expect(processes).toHaveLength(1);
    expect(processes[0].filter((name) => /llvmpipe|Compositor/.test(name))).toEqual([]);
  });
});
