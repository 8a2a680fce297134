// A text field left alone stops blinking its caret, as GTK's own fields do after their timeout, and
// keeps it drawn: each blink would be a repaint in software, twice a second, for as long as the
// window stays open. Looked at on the X display, where the blinking shows.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { MIVO_BIN, requireDisplay } from './harness';
import { startDesktopBus, type DesktopBus } from './desktopBus';
import { Driver, type Session } from './webdriver';
import { changedPixels, grabWindow, ownWindow, type Geometry, type Picture } from './x11';

const FIELD = '[data-testid=ftu-name]';
const RECT = `const r = document.querySelector(arguments[0]).getBoundingClientRect();
  return { x: Math.floor(r.left), y: Math.floor(r.top), width: Math.ceil(r.width), height: Math.ceil(r.height) };`;
// Longer than two blinks of GTK's default cycle (1.2 s), so an unchanged field is not blinking.
const STEADY_MS = 2_500;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The field once it has shown the same picture for STEADY_MS; undefined if it is still changing at `deadline`. */
async function steadyField(id: string, area: Geometry, deadline: number): Promise<Picture | undefined> {
  let last = grabWindow(id);
  let since = Date.now();
  while (Date.now() < deadline) {
    await sleep(100);
    const next = grabWindow(id);
    if (changedPixels(last, next, area) > 0) since = Date.now();
    else if (Date.now() - since >= STEADY_MS) return next;
    last = next;
  }
  return undefined;
}

/** How many times the field's picture changed over `ms`. */
async function changesOver(id: string, area: Geometry, ms: number): Promise<number> {
  let last = grabWindow(id);
  let changes = 0;
  for (const end = Date.now() + ms; Date.now() < end; ) {
    await sleep(100);
    const next = grabWindow(id);
    if (changedPixels(last, next, area) > 0) changes++;
    last = next;
  }
  return changes;
}

describe('the caret of a field left alone', () => {
  let desktop: DesktopBus;
  let driver: Driver;
  let session: Session;

  beforeAll(async () => {
    requireDisplay();
    desktop = await startDesktopBus('mivo-caret-', { LANG: 'zh_CN.UTF-8', LC_ALL: 'zh_CN.UTF-8' });
    driver = await Driver.start(desktop.env);
    session = await driver.session(MIVO_BIN);
    await session.switchTo(await session.handleWhere((u) => u === 'app://localhost/index.html'));
  });

  afterAll(async () => {
    await driver?.closeAndReap(session);
    desktop?.stop();
  });

  it('stops blinking with the caret drawn, and blinks again after a key', async () => {
    await session.waitFor<boolean>(`return document.activeElement === document.querySelector("${FIELD}")`, (v) => v, 20_000);
    const field = await session.execute<Geometry>(RECT, [FIELD]);
    const main = ownWindow('Mivo', desktop.env)!;
    expect(main).toBeDefined();
    // GTK's timeout is 10 s; the dialog's own entrance comes first.
    const rested = await steadyField(main, field, Date.now() + 40_000);
    expect(rested, 'the field kept blinking').toBeDefined();
    // What rests is the caret drawn, not hidden: without the caret the field looks different.
    await session.execute(`document.querySelector("${FIELD}").style.caretColor = "transparent"`);
    const without = await steadyField(main, field, Date.now() + 10_000);
    expect(changedPixels(rested!, without!, field)).toBeGreaterThan(0);
    await session.execute(`document.querySelector("${FIELD}").style.caretColor = ""`);

    // A real key press through the window: the caret blinks again.
    desktop.tool('xdotool', ['key', 'a']);
    await session.waitFor<string>(`return document.querySelector("${FIELD}").value`, (v) => v === 'a');
    expect(await changesOver(main, field, 3_000)).toBeGreaterThanOrEqual(2);
  });
});
