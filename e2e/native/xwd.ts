// Pictures of what the X server shows, taken with xwd (x11-apps) and read here: a window, or the
// whole screen (the root window holds what every window on it shows, when nothing composites).
import { spawnSync } from 'node:child_process';

export interface Picture {
  width: number;
  height: number;
  /** The pixel value at (x, y), as the server stores it. */
  at(x: number, y: number): number;
  /** The colour at (x, y) as 8-bit red, green and blue, read through the picture's colour masks. */
  rgb(x: number, y: number): [number, number, number];
}

const HEADER_FIELDS = 25;
const Z_PIXMAP = 2;

/** One 8-bit channel out of a pixel: the bits under `mask`, scaled to 0–255. */
function channel(pixel: number, mask: number): number {
  if (mask === 0) return 0;
  let shift = 0;
  while (((mask >>> shift) & 1) === 0) shift++;
  const max = mask >>> shift;
  return Math.round((((pixel & mask) >>> shift) * 255) / max);
}

/** Reads an xwd dump (big-endian 32-bit header fields, the window name, a colour table, the pixels). */
export function parseXwd(data: Buffer, what = 'picture'): Picture {
  if (data.length < HEADER_FIELDS * 4) throw new Error(`xwd: ${what} is ${data.length} bytes, too short for a header`);
  const field = (i: number) => data.readUInt32BE(i * 4);
  const [headerSize, format, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [0, 2, 4, 5, 7, 11, 12].map(field);
  const [redMask, greenMask, blueMask, colours] = [14, 15, 16, 19].map(field);
  // Windows come as 32 bits a pixel; the screen of a 24-bit display may come packed, 24 bits a pixel.
  if (format !== Z_PIXMAP || (bitsPerPixel !== 32 && bitsPerPixel !== 24) || headerSize < HEADER_FIELDS * 4) {
    throw new Error(`xwd: ${what} is not a 24- or 32-bit ZPixmap picture (${data.length} bytes, ${width}×${height}, ${bitsPerPixel} bits a pixel)`);
  }
  const bytes = bitsPerPixel / 8;
  const pixels = headerSize + colours * 12;
  if (data.length < pixels + height * bytesPerLine) throw new Error(`xwd: ${what} is cut short (${data.length} bytes for ${width}×${height})`);
  const at = (x: number, y: number) => {
    if (x < 0 || y < 0 || x >= width || y >= height) throw new RangeError(`xwd: (${x}, ${y}) is outside the ${width}×${height} ${what}`);
    const offset = pixels + y * bytesPerLine + x * bytes;
    return byteOrder === 0 ? data.readUIntLE(offset, bytes) : data.readUIntBE(offset, bytes);
  };
  return {
    width,
    height,
    at,
    rgb: (x, y) => {
      const p = at(x, y);
      return [channel(p, redMask), channel(p, greenMask), channel(p, blueMask)];
    },
  };
}

/** A picture of the window `id`, or of the whole screen for "root", on the display of `env`. */
export function grab(id: string, env: NodeJS.ProcessEnv = process.env): Picture {
  const target = id === 'root' ? ['-root'] : ['-id', id];
  const r = spawnSync('xwd', ['-silent', ...target], { env, maxBuffer: 64 * 1024 * 1024 });
  if (r.status !== 0) throw new Error(`xwd failed for ${id === 'root' ? 'the screen' : `window ${id}`}: ${r.error?.message ?? r.stderr?.toString()}`);
  return parseXwd(r.stdout, id === 'root' ? 'the screen' : `window ${id}`);
}
