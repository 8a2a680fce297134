// A heavy user's data (20,000 to-dos, 5,000 events, years of reminders, habits and chats): ticks the
// screen showed as done must be on disk when the program ends, however soon after them it is closed.
// The profile is built once for the file (a few seconds) and copied per run.
import { cpSync, existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { heavyProfile, type Profile } from '../../bench/heavy/profile';
import { databasePath, readStored, writeProfile } from '../../bench/heavy/writeDb';
import type { TodoRecord } from '../../web/planner/schedule';
import { PREFS_KEY } from '../../web/shell/prefs/prefs';
import { MIVO_BIN, requireDisplay } from './harness';
import { FIXTURES, startDesktopBus, type DesktopBus } from './desktopBus';
import { Driver, type Session } from './webdriver';
import { requestClose, until, windowsNamed } from './x11';

// Reading five years of data on a loaded machine takes a while today; the bound is for a hung start.
const HYDRATED_MS = 120_000;
// The program ends even when a write hangs; a quit that outlasts this is a hang, not a slow disk.
const QUIT_MS = 60_000;

describe('quitting right after ticks over a heavy profile', () => {
  let profile: Profile;
  let seeded: string;
  let desktop: DesktopBus | undefined;
  let driver: Driver | undefined;
  let session: Session | undefined;

  beforeAll(() => {
    profile = heavyProfile(7);
    // An event that comes due brings the window up again (a preference, on by default), and this much
    // data has events due at any hour: the close must find the window staying closed.
    profile.kv.set(PREFS_KEY, { ...(profile.kv.get(PREFS_KEY) as object), focusOnDue: false });
    seeded = mkdtempSync(join(tmpdir(), 'mivo-heavy-seed-'));
    writeProfile(seeded, profile);
  });

  afterEach(async () => {
    await driver?.closeAndReap(session);
    desktop?.stop();
    session = driver = desktop = undefined;
  });

  it('ticks three to-dos, closes the window with no tray at once: all three are done in mivo.db', async () => {
    requireDisplay();
    desktop = await startDesktopBus('mivo-heavy-quit-');
    const dataHome = desktop.env.XDG_DATA_HOME!;
    cpSync(seeded, dataHome, { recursive: true });
    const exitFile = join(desktop.dir, 'exit-code');
    driver = await Driver.start({ ...desktop.env, MIVO_REAL_BIN: MIVO_BIN, MIVO_EXIT_FILE: exitFile });
    session = await driver.session(join(FIXTURES, 'exit-code.sh'));
    const s = session;
    await s.handleWhere((u) => u === 'app://localhost/index.html');
    // A tick's handler may hold the page for many seconds on this much data: a script waits that long.
    await s.cmd('POST', '/timeouts', { script: HYDRATED_MS });
    await until(() => windowsNamed('Mivo', true).length === 1, 15_000, 'the main window');
    await s.waitFor<boolean>('return !!window.__mivoAutomation && window.__mivoAutomation.schedule().hydrated', (v) => v, HYDRATED_MS);
    expect(await s.execute<number>('return window.__mivoAutomation.schedule().todos.length')).toBe((profile.kv.get('todos') as unknown[]).length);

    // Three of today's open to-dos, ticked on the today screen one after the other as a user would.
    const ids = profile.openTodayTodoIds.slice(0, 3);
    for (const id of ids) {
      const tick = `[data-testid="cal-todo"][data-todo-id="${id}"] .tick`;
      await s.waitFor<boolean>(`return !!document.querySelector(${JSON.stringify(tick)})`, (v) => v, HYDRATED_MS);
      await s.execute(`document.querySelector(${JSON.stringify(tick)}).click()`);
    }
    const shown = await s.execute<boolean[]>(`const ids = ${JSON.stringify(ids)};
      return ids.map((id) => window.__mivoAutomation.schedule().todos.find((t) => t.id === id).done)`);
    expect(shown).toEqual([true, true, true]);

    const closedAt = Date.now();
    requestClose('Mivo');
    const exited = () => (existsSync(exitFile) ? readFileSync(exitFile, 'utf8').trim() : '');
    await until(() => exited() !== '', QUIT_MS, 'the program to end');
    console.info(`[heavy quit] closed → ended in ${Date.now() - closedAt} ms`);
    expect(exited()).toBe('0');

    const stored = readStored<TodoRecord[]>(databasePath(dataHome), 'todos') ?? [];
    const done = ids.map((id) => stored.find((t) => t.id === id)?.done ?? 'missing');
    expect(done).toEqual([true, true, true]);
  }, HYDRATED_MS * 2 + QUIT_MS + 60_000);
});
