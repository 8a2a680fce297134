// Looks at and acts on the X display the tests run on (Xvfb with a window manager).
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { grab, type Picture } from './xwd';

export interface Geometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

function run(cmd: string, args: string[]): string {
  const r = spawnSync(cmd, args, { encoding: 'utf8' });
  return r.status === 0 ? r.stdout : '';
}

/** X windows with exactly this title; `visible` keeps only mapped ones. */
export function windowsNamed(title: string, visible: boolean): string[] {
  const args = ['search', ...(visible ? ['--onlyvisible'] : []), '--name', `^${title}$`];
  return run('xdotool', args).split('\n').filter(Boolean);
}

export function geometry(id: string): Geometry {
  const out = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
  const num = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(out)?.[1]);
  return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height') };
}

/** Asks the window manager to close the window, as the title-bar button does. */
export function requestClose(title: string): void {
  execFileSync('wmctrl', ['-F', '-c', title]);
}

export function activeWindowName(): string {
  return run('xdotool', ['getactivewindow', 'getwindowname']).trim();
}

export function screenSize(): { width: number; height: number } {
  const out = run('xdpyinfo', []);
  const m = /dimensions:\s+(\d+)x(\d+)/.exec(out);
  return { width: Number(m?.[1]), height: Number(m?.[2]) };
}

export async function until(check: () => boolean, timeoutMs = 10_000, what = 'condition'): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

export type { Picture } from './xwd';

const pause = new Int32Array(new SharedArrayBuffer(4));

/**
 * What the X server shows in a window: a picture taken by xwd, not the engine's own rendering of its
 * page. The server refuses the picture (BadMatch) while the window is not viewable or reaches past
 * the screen, as it does for a moment while the window manager maps and places it: on a busy
 * machine that moment is long, so the grab is tried again until `patienceMs` have passed.
 */
export function grabWindow(id: string, env: NodeJS.ProcessEnv = process.env, patienceMs = 30_000): Picture {
  const deadline = Date.now() + patienceMs;
  for (;;) {
    try {
      return grab(id, env);
    } catch (e) {
      if (!/BadMatch/.test(String(e)) || Date.now() > deadline) throw e;
      Atomics.wait(pause, 0, 0, 100);
    }
  }
}

/** How many pixels in `area` differ between two pictures of one window. */
export function changedPixels(a: Picture, b: Picture, area: Geometry): number {
  const right = Math.min(area.x + area.width, a.width, b.width);
  const bottom = Math.min(area.y + area.height, a.height, b.height);
  let changed = 0;
  for (let y = Math.max(0, area.y); y < bottom; y++) {
    for (let x = Math.max(0, area.x); x < right; x++) {
      if (a.at(x, y) !== b.at(x, y)) changed++;
    }
  }
  return changed;
}

/** The shown window of this title that belongs to the program started with `env` (another may still be ending). */
export function ownWindow(title: string, env: NodeJS.ProcessEnv): string | undefined {
  return windowsNamed(title, true).find((id) => {
    const pid = /= (\d+)/.exec(spawnSync('xprop', ['-id', id, '_NET_WM_PID'], { encoding: 'utf8' }).stdout)?.[1];
    try {
      return !!pid && readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${env.XDG_DATA_HOME}`);
    } catch {
      return false;
    }
  });
}
