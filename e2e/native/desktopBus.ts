// A private D-Bus session with a notification server (dunst, test config) for the native suites
// that check notifications and the tray. Nothing on it is started by the bus itself: a bus-started
// dunst would not have the test config.
import { spawn, spawnSync, type ChildProcess, type SpawnSyncReturns } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { freshEnv } from './harness';
import { until } from './x11';

export const FIXTURES = resolve('e2e/native/fixtures');

export interface Logged {
  summary?: string;
  body?: string;
  urgency?: string;
  desktop_entry?: string;
  app_name?: string;
}

export interface DesktopBus {
  dir: string;
  env: NodeJS.ProcessEnv;
  bus: ChildProcess;
  dunst: ChildProcess;
  /** The button dunst presses on the next notification (see fixtures/dunst-pick.sh). */
  pickFile: string;
  /** One JSON line per notification dunst received. */
  logFile: string;
  tool(cmd: string, args: string[]): SpawnSyncReturns<string>;
  /** Whether a notification server owns its name on this bus (asked without activating anything). */
  notifierOwned(): boolean;
  logged(): Logged[];
  stop(): void;
}

export async function startDesktopBus(prefix: string, extraEnv: NodeJS.ProcessEnv = {}): Promise<DesktopBus> {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  const pickFile = join(dir, 'pick');
  const logFile = join(dir, 'dunst.jsonl');
  writeFileSync(join(dir, 'dunstrc'), readFileSync(join(FIXTURES, 'dunstrc.in'), 'utf8').replaceAll('@FIXTURES@', FIXTURES));
  writeFileSync(pickFile, '');
  const bus = spawn('dbus-daemon', [`--config-file=${join(FIXTURES, 'session-bus.conf')}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise<string>((res) => createInterface({ input: bus.stdout! }).once('line', res));
  const env = { ...freshEnv(), DBUS_SESSION_BUS_ADDRESS: address.trim(), ...extraEnv };
  const dunst = spawn('dunst', ['-config', join(dir, 'dunstrc')], {
    env: { ...env, MIVO_DUNST_PICK: pickFile, MIVO_DUNST_LOG: logFile },
    stdio: 'ignore',
  });
  const tool = (cmd: string, args: string[]) => spawnSync(cmd, args, { env, encoding: 'utf8' });
  const notifierOwned = () =>
    tool('dbus-send', ['--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.Notifications']).stdout.includes('true');
  await until(notifierOwned, 10_000, 'dunst on the bus');
  return {
    dir,
    env,
    bus,
    dunst,
    pickFile,
    logFile,
    tool,
    notifierOwned,
    logged: () =>
      existsSync(logFile)
        ? readFileSync(logFile, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l) as Logged)
        : [],
    stop() {
      dunst.kill();
      bus.kill();
    },
  };
}
