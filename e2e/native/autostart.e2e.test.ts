// A start at login, by the command of the autostart entry the program itself writes, waits in the
// tray without showing a window; with no tray host to wait in, it shows its main window after all.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { MIVO_BIN, requireDisplay } from './harness';
import { FIXTURES, startDesktopBus, type DesktopBus } from './desktopBus';
import { TrayHost } from './trayHost';
import { Driver, type Session } from './webdriver';
import { ownWindow, until } from './x11';

/** The entry's command line as the session reads it: GLib's own reading of the key file and of Exec. */
function entryCommand(entry: string): string[] {
  const script = `import json, sys
from gi.repository import GLib
kf = GLib.KeyFile()
kf.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE)
print(json.dumps(GLib.shell_parse_argv(kf.get_string("Desktop Entry", "Exec"))[1]))`;
  const r = spawnSync('/usr/bin/python3', ['-c', script, entry], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`the autostart entry cannot be read: ${r.stderr}`);
  return JSON.parse(r.stdout) as string[];
}

describe('a start by the autostart entry', () => {
  let desktop: DesktopBus;
  let entry: string;
  let command: string[];
  let driver: Driver | undefined;
  let session: Session | undefined;
  let host: TrayHost | undefined;

  /** Runs the program (driven, so the test knows when its pages are in) until both pages have loaded. */
  const startWith = async (binary: string, args: string[]) => {
    driver = await Driver.start(desktop.env);
    session = await driver.session(binary, args);
    const main = await session.handleWhere((u) => u === 'app://localhost/index.html', 30_000);
    await session.handleWhere((u) => u === 'app://localhost/#/mini', 30_000);
    await session.switchTo(main);
    await session.waitFor<boolean>('return !!window.__mivoAutomation && window.__mivoAutomation.schedule().hydrated', (v) => v, 30_000);
  };
  const end = async () => {
    await driver?.closeAndReap(session);
    host?.proc.kill();
    driver = session = host = undefined;
  };

  beforeAll(async () => {
    requireDisplay();
    desktop = await startDesktopBus('mivo-autostart-');
    entry = join(desktop.env.XDG_CONFIG_HOME!, 'autostart', 'app.mivo.desktop.desktop');
    // The entry an older version wrote: the program with no argument, which opened the window at login.
    mkdirSync(dirname(entry), { recursive: true });
    writeFileSync(entry, `[Desktop Entry]\nType=Application\nName=Mivo\nExec="${realpathSync(MIVO_BIN)}"\n`);
    // An ordinary start turns autostart on (its default) and so writes the entry afresh.
    await startWith(MIVO_BIN, []);
    await until(() => existsSync(entry) && entryCommand(entry).length > 1, 30_000, 'the autostart entry to be rewritten');
    command = entryCommand(entry);
    await end();
  });

  afterEach(end);
  afterAll(() => desktop?.stop());

  it('names the program and an argument only it passes', () => {
    expect(command).toEqual([realpathSync(MIVO_BIN), '--autostart']);
    expect(readFileSync(entry, 'utf8')).toContain('X-GNOME-Autostart-enabled=true');
  });

  it('under a tray host maps no window, and the tray opens the main window', async () => {
    host = new TrayHost(spawn('/usr/bin/python3', [join(FIXTURES, 'fake_sni_host.py')], { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] }));
    await until(() => host!.events.some((e) => e.event === 'ready'), 10_000, 'the status-notifier host');
    await startWith(command[0], command.slice(1));
    await until(() => host!.events.some((e) => e.event === 'registered'), 15_000, 'the tray item');
    // Both pages have loaded and the tray stands: a window the start would show is shown by now.
    await new Promise((r) => setTimeout(r, 2000));
    expect(ownWindow('Mivo', desktop.env)).toBeUndefined();
    expect(ownWindow('Mivo 迷你条', desktop.env)).toBeUndefined();

    // The entry run again (a second session start) ends at once and leaves the running copy hidden.
    const again = spawnSync(command[0], command.slice(1), { env: desktop.env, timeout: 30_000 });
    expect(again.status).toBe(0);
    await new Promise((r) => setTimeout(r, 1000));
    expect(ownWindow('Mivo', desktop.env)).toBeUndefined();

    await host.click('打开 Mivo');
    await until(() => ownWindow('Mivo', desktop.env) !== undefined, 15_000, 'the main window from the tray');
  });

  it('with the panel coming up two seconds after the start, maps no window at any moment', async () => {
    const spawnHost = () =>
      new TrayHost(spawn('/usr/bin/python3', [join(FIXTURES, 'fake_sni_host.py')], { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] }));
    const late = setTimeout(() => (host = spawnHost()), 2000);
    const seen: string[] = [];
    let watching = true;
    // Looks for the window the whole time, not only at the end: a window shown and hidden again still flashed.
    const watch = (async () => {
      while (watching) {
        if (ownWindow('Mivo', desktop.env) !== undefined) seen.push('Mivo');
        await new Promise((r) => setTimeout(r, 50));
      }
    })();
    try {
      await startWith(command[0], command.slice(1));
      await until(() => host !== undefined && host.events.some((e) => e.event === 'registered'), 20_000, 'the tray item in the late host');
      // Past the grace and then some: a window the start would still show is shown by now.
      await new Promise((r) => setTimeout(r, 4000));
    } finally {
      clearTimeout(late);
      watching = false;
      await watch;
    }
    expect(seen).toEqual([]);
    await host!.click('打开 Mivo');
    await until(() => ownWindow('Mivo', desktop.env) !== undefined, 15_000, 'the main window from the tray');
  });

  it('without a tray host shows the main window after all', async () => {
    await startWith(command[0], command.slice(1));
    await until(() => ownWindow('Mivo', desktop.env) !== undefined, 15_000, 'the main window');
    expect(ownWindow('Mivo 迷你条', desktop.env)).toBeUndefined();
  });
});
