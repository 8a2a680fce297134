// A private X server of a test's own, with openbox, whose frame buffer the test can read: what the
// screen really shows, for the suites that look at pixels or need the window manager's keys set.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { until } from './x11';
import { parseXwd, type Picture } from './xwd';

function openboxConfig(dir: string, keys: string[]): string {
  const binds = keys.map((k) => `<keybind key="${k}"><action name="ShowMenu"><menu>client-menu</menu></action></keybind>`).join('');
  const path = join(dir, 'rc.xml');
  writeFileSync(path, `<?xml version="1.0"?><openbox_config xmlns="http://openbox.org/3.4/rc"><keyboard>${binds}</keyboard></openbox_config>`);
  return path;
}

export interface Display {
  name: string;
  run(cmd: string, args: string[]): string;
  /**
   * What the screen shows, read from the server's own frame buffer. Reading the root window back
   * (xwd -root) is no substitute: where a window of another depth (the bar's ARGB one) lies, the
   * protocol leaves those pixels undefined, and they come back black whatever the screen shows.
   */
  screen(): Picture;
  stop(): void;
}

/** A private X server with openbox; `keys` are openbox's own bindings, or its stock set when absent. */
export async function startDisplay(keys?: string[]): Promise<Display> {
  const frames = mkdtempSync(join(tmpdir(), 'mivo-display-fb-'));
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-fbdir', frames, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise<string>((resolve, reject) => {
    let got = '';
    xvfb.stdio[3]!.on('data', (d: Buffer) => {
      got += d.toString();
      if (got.includes('\n')) resolve(got.trim());
    });
    xvfb.once('exit', () => reject(new Error('Xvfb ended')));
  });
  const name = ':' + number;
  const env = { ...process.env, DISPLAY: name };
  const run = (cmd: string, args: string[]) => spawnSync(cmd, args, { env, encoding: 'utf8' }).stdout ?? '';
  const dir = mkdtempSync(join(tmpdir(), 'mivo-display-wm-'));
  const args = keys ? ['--config-file', openboxConfig(dir, keys)] : [];
  // On a busy machine the window manager can lose its race with the new server; it is asked again.
  let wm: ChildProcess = spawn('openbox', args, { env, stdio: 'ignore' });
  let restarts = 0;
  await until(
    () => {
      if (wm.exitCode !== null && restarts++ < 3) wm = spawn('openbox', args, { env, stdio: 'ignore' });
      return /window id/.test(run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']));
    },
    30_000,
    'openbox on the display',
  );
  return {
    name,
    run,
    screen: () => parseXwd(readFileSync(join(frames, 'Xvfb_screen0')), 'the frame buffer'),
    stop() {
      wm.kill();
      xvfb.kill();
      rmSync(frames, { recursive: true, force: true });
    },
  };
}
