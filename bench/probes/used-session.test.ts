// Quitting from the tray after the program has been used, beside quitting a fresh start, and the first
// hot-key press after a start beside a later one: the windows shown, chat turns on the offline model
// (the local stand-in), a focus session, notifications. Prints its figures; asserts nothing of time.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { MIVO_BIN, requireDisplay } from '../../e2e/native/harness';
import { FIXTURES, startDesktopBus, type DesktopBus } from '../../e2e/native/desktopBus';
import { TrayHost } from '../../e2e/native/trayHost';
import { Driver, freePort, type Session } from '../../e2e/native/webdriver';
import { until } from '../../e2e/native/x11';

const STANDIN = resolve('tools/fake-llama/cli.mjs');
const TURNS = Number(process.env.MIVO_BENCH_TURNS ?? 12);
const RUNS = Number(process.env.MIVO_BENCH_RUNS ?? 3);
const MINI = 'Mivo 迷你条';
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const KEY_TO_FRAME = resolve('build/key-to-frame');
// Inside the bar (520 × 54 at 68, 16 of the window): the halo and the placeholder.
const BAR_BAND = ['80', '30', '496', '26'];

/**
 * One press of the hot key: milliseconds from the key to the bar's first painted frame on the screen
 * when it was hidden (nothing when it was shown and goes). One program presses and looks, reading the
 * screen every millisecond: a process start per look would cost more than the press.
 */
function pressKey(desktop: DesktopBus): number | null {
  const r = spawnSync(KEY_TO_FRAME, [MINI, 'ctrl+alt+space', ...BAR_BAND], { env: desktop.env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`key-to-frame: ${r.stderr || r.status}`);
  return r.stdout.trim() === '' ? null : Number(r.stdout.trim());
}

async function oneRun(used: boolean): Promise<{ firstPress: number; laterPress: number; quit: number }> {
  const desktop = await startDesktopBus('mivo-bench-used-');
  const host = new TrayHost(spawn('/usr/bin/python3', [join(FIXTURES, 'fake_sni_host.py')], { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] }));
  const exitFile = join(desktop.dir, 'exit-code');
  const dir = join(desktop.env.XDG_DATA_HOME!, 'app.mivo.desktop', 'local-ai');
  mkdirSync(join(dir, 'runtime'), { recursive: true });
  symlinkSync(STANDIN, join(dir, 'runtime', 'llama-server'));
  writeFileSync(join(dir, 'model.gguf'), 'GGUF');
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const driver = await Driver.start({ ...desktop.env, MIVO_REAL_BIN: MIVO_BIN, MIVO_EXIT_FILE: exitFile, MIVO_LOCAL_AI_PORT: String(port) });
  let session: Session | undefined;
  try {
    await until(() => host.events.some((e) => e.event === 'ready'), 10_000, 'the tray host');
    session = await driver.session(join(FIXTURES, 'exit-code.sh'));
    const s = session;
    const main = await s.handleWhere((u) => u === 'app://localhost/index.html');
    await s.handleWhere((u) => u.endsWith('#/mini'));
    await s.switchTo(main);
    await s.waitFor<boolean>('return !!window.__mivoAutomation && window.__mivoAutomation.prefs().prefsHydrated', (v) => v, 30_000);
    await until(() => host.events.some((e) => e.event === 'registered'), 10_000, 'the tray item');
    await sleep(1500);
    // The first press after the start, then a later one.
    const press = async () => {
      const ms = pressKey(desktop);
      if (ms === null) throw new Error('the bar was shown before the press');
      await sleep(300);
      pressKey(desktop);
      // Long enough for the engine to let the hidden page's frames go, as between a user's presses.
      await sleep(3000);
      return ms;
    };
    const firstPress = await press();
    const laterPress = await press();
    if (used) {
      await s.cmd('POST', '/timeouts', { script: 120_000 });
      await s.executeAsync(`const done = arguments[0]; window.__mivoAutomation.setPrefs({ ftuDone: true }).then(() => done(true), (e) => done(String(e)));`);
      await s.waitFor<boolean>('return window.__mivoAutomation.localAi.state().ready', (v) => v, 30_000);
      await s.executeAsync(`const done = arguments[0]; window.__mivoAutomation.localAi.start().then(done, () => done('failed'));`);
      // A real server finishes the generation it is on before it ends: two seconds of it.
      await fetch(`${base}/_control/config`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ windDownMs: 2000 }) });
      const clickWhenShown = async (css: string) => {
        await s.waitFor<boolean>(`return !!document.querySelector(${JSON.stringify(css)})`, (v) => v, 30_000);
        await s.click(css);
      };
      await clickWhenShown('button[aria-label="今天"]');
      await clickWhenShown('[data-pane="cal"]');
      for (let i = 0; i < TURNS; i++) {
        const text = `第 ${i + 1} 句回答:好的,记下了。`.repeat(8);
        await fetch(`${base}/_control/chat`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ replies: [{ text }, { text: '无' }] }) });
        await clickWhenShown('[data-testid="chat-input"]');
        await s.type('[data-testid="chat-input"]', `第 ${i + 1} 个问题`);
        await s.type('[data-testid="chat-input"]', '\uE007');
        await s.waitFor<number>(
          `return [...document.querySelectorAll('[data-testid="msg-assistant"]')].filter((m) => m.textContent.includes(${JSON.stringify(`第 ${i + 1} 句回答`)})).length`,
          (n) => n > 0,
          90_000,
        );
        // The bar, on and off, and a notification between turns.
        await press();
        desktop.tool('xdotool', ['search', '--name', '^Mivo$', 'windowminimize']);
        await s.execute(`return window.__MIVO_BRIDGE__.invoke('notify_reminder_native', { id: 'td:${i}', kind: 'todo', title: '提醒 ${i}', body: '该做了', intrusive: false })`);
        await (await host.clickLater('打开 Mivo'))();
      }
      // A focus session left running, as the quit finds it.
      await clickWhenShown('button[aria-label="专注"]');
      await clickWhenShown('[data-testid="focus-start"]');
      await s.waitFor<boolean>('return !!document.querySelector(\'[data-testid="focus-stop"]\')', (v) => v, 20_000);
    }
    const quit = await host.clickLater('退出');
    const q0 = Date.now();
    await quit();
    await until(() => existsSync(exitFile) && readFileSync(exitFile, 'utf8').trim() !== '', 30_000, 'the process to end');
    const quitMs = Date.now() - q0;
    expect(readFileSync(exitFile, 'utf8').trim()).toBe('0');
    return { firstPress, laterPress, quit: quitMs };
  } finally {
    await driver.closeAndReap(session).catch(() => undefined);
    host.proc.kill();
    desktop.stop();
  }
}

describe('quitting after use, and the first press of the hot key', () => {
  it('prints the figures', async () => {
    requireDisplay();
    for (const used of [false, true]) {
      const runs = [];
      for (let i = 0; i < RUNS; i++) runs.push(await oneRun(used));
      const m = (k: 'firstPress' | 'laterPress' | 'quit') => median(runs.map((r) => r[k]));
      const name = used ? `used (${TURNS} chat turns, bar, notices, focus running)` : 'fresh start';
      console.log(
        `[bench] ${name.padEnd(48)} first press ${String(m('firstPress')).padStart(4)} ms   later press ${String(m('laterPress')).padStart(4)} ms   退出→exit ${String(m('quit')).padStart(5)} ms   (runs: ${runs.map((r) => r.quit).join(', ')})`,
      );
    }
  }, 3_600_000);
});
