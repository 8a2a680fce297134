// Looks at and acts on the X display the tests run on (Xvfb with a window manager).
import { execFileSync, spawnSync } from 'node:child_process';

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
