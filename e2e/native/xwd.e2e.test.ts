// The xwd picture reader on a real X display: a window drawn in known colours, read as a window and
// as part of the whole screen.
import { spawn, type ChildProcess } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FIXTURES } from './desktopBus';
import { requireDisplay } from './harness';
import { geometry, until, windowsNamed } from './x11';
import { grab, parseXwd } from './xwd';

const TITLE = 'mivo xwd colours';
const [W, H] = [240, 120];
const LEFT = [0x1e, 0x90, 0xff];
const RIGHT = [0xc8, 0x32, 0x14];
const BOTTOM = [0x28, 0xa0, 0x50];

describe('xwd pictures', () => {
  let painter: ChildProcess;
  let id = '';

  beforeAll(async () => {
    requireDisplay();
    painter = spawn('/usr/bin/python3', [join(FIXTURES, 'colour_window.py'), TITLE, '300', '200', String(W), String(H)], { stdio: ['ignore', 'pipe', 'inherit'] });
    const said: string[] = [];
    createInterface({ input: painter.stdout! }).on('line', (l) => said.push(l));
    await until(() => said.includes('ready') && windowsNamed(TITLE, true).length > 0, 30_000, 'the colour window');
    id = windowsNamed(TITLE, true)[0];
  });
  afterAll(() => painter?.kill());

  it('reads a window: its size and the colour at each place', () => {
    const p = grab(id);
    expect([p.width, p.height]).toEqual([W, H]);
    expect([p.rgb(5, 5), p.rgb(W / 2 - 1, H / 2), p.rgb(W / 2, 5), p.rgb(W - 1, H - 11), p.rgb(5, H - 1), p.rgb(W - 1, H - 5)]).toEqual([LEFT, LEFT, RIGHT, RIGHT, BOTTOM, BOTTOM]);
  });

  it('reads the whole screen, where the window shows at its place', () => {
    const g = geometry(id);
    const screen = grab('root');
    expect(screen.width).toBeGreaterThan(g.x + W);
    expect([screen.rgb(g.x + 5, g.y + 5), screen.rgb(g.x + W - 5, g.y + 5), screen.rgb(g.x + 5, g.y + H - 2)]).toEqual([LEFT, RIGHT, BOTTOM]);
  });

  it.each([
    ['an empty answer', Buffer.alloc(0), /too short/],
    ['a picture of 8 bits a pixel', header({ bitsPerPixel: 8 }), /not a 24- or 32-bit ZPixmap/],
    ['a picture cut short', header({}).subarray(0, 110), /cut short/],
  ])('refuses %s with a clear error', (_what, data, message) => {
    expect(() => parseXwd(data)).toThrow(message);
  });

  it('refuses a place outside the picture', () => {
    const p = grab(id);
    expect(() => p.at(W, 0)).toThrow(RangeError);
    expect(() => p.at(0, -1)).toThrow(RangeError);
  });
});

/** The header of a 2×2 ZPixmap picture with no colour table, then its pixels. */
function header(o: { bitsPerPixel?: number }): Buffer {
  const fields = new Array(25).fill(0);
  Object.assign(fields, { 0: 100, 1: 7, 2: 2, 3: 24, 4: 2, 5: 2, 7: 0, 11: o.bitsPerPixel ?? 32, 12: 8, 14: 0xff0000, 15: 0xff00, 16: 0xff });
  const b = Buffer.alloc(100 + 16);
  fields.forEach((v, i) => b.writeUInt32BE(v, i * 4));
  return b;
}
