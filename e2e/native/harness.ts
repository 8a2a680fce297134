import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterEach } from 'vitest';
import { Driver, type Session } from './webdriver';

export const MIVO_BIN = resolve(process.env.MIVO_BIN ?? 'build/mivo');

/** A fresh set of XDG folders, so every run starts with empty data and a private keyring. */
export function freshEnv(): NodeJS.ProcessEnv {
  const root = mkdtempSync(join(tmpdir(), 'mivo-e2e-'));
  return {
    ...process.env,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_CONFIG_HOME: join(root, 'config'),
  };
}

export function requireDisplay(): void {
  if (!process.env.DISPLAY) throw new Error('native end-to-end tests need an X display (run them through scripts/test)');
}

/**
 * One run of the real executable per test, driven over WebDriver, ended (every process reaped) after
 * each test. `start` comes back on the main window with both windows' handles; `startInUse` also
 * waits for the schedule to be read and puts the first-run dialog behind, as for a user of some days.
 */
export function useRealApp() {
  const run: { driver?: Driver; session?: Session } = {};
  const end = async () => {
    await run.driver?.closeAndReap(run.session);
    run.driver = run.session = undefined;
  };
  afterEach(end);
  const start = async (env: NodeJS.ProcessEnv = freshEnv()) => {
    requireDisplay();
    run.driver = await Driver.start(env);
    const s = (run.session = await run.driver.session(MIVO_BIN));
    const main = await s.handleWhere((u) => u === 'app://localhost/index.html');
    const mini = await s.handleWhere((u) => u === 'app://localhost/#/mini');
    await s.switchTo(main);
    return { s, main, mini };
  };
  const startInUse = async (env?: NodeJS.ProcessEnv) => {
    const w = await start(env);
    // A loaded machine may take a while to start the first window.
    await w.s.waitFor<boolean>('return !!window.__mivoAutomation && window.__mivoAutomation.schedule().hydrated', (v) => v, 30_000);
    await w.s.executeAsync(`const done = arguments[0]; window.__mivoAutomation.setPrefs({ ftuDone: true }).then(() => done(), (e) => done(String(e)));`);
    return w;
  };
  return { start, startInUse, end };
}
