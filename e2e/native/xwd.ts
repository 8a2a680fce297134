// Reads what the X server shows from an xwd dump (x11-apps), for tests that look at pixels on the
// display itself: 24- and 32-bit true-colour pictures, in either byte order.
import { spawnSync } from 'node:child_process';

export interface Screenshot {
  width: number;
  height: number;
  /** The colour at (x, y) as 0xRRGGBB. */
  rgb(x: number, y: number): number;
}

/** Decodes an xwd dump (the header's fields are big-endian 32-bit words). */
export function readXwd(data: Buffer): Screenshot {
  const field = (i: number) => data.readUInt32BE(i * 4);
  const headerSize = field(0);
  const [format, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [field(2), field(4), field(5), field(7), field(11), field(12)];
  const masks = [field(14), field(15), field(16)];
  const colours = field(19);
  if (format !== 2 || (bitsPerPixel !== 24 && bitsPerPixel !== 32) || masks.some((m) => m === 0)) {
    throw new Error(`xwd: not a true-colour ZPixmap picture (format ${format}, ${bitsPerPixel} bits a pixel)`);
  }
  const start = headerSize + colours * 12;
  const bytes = bitsPerPixel / 8;
  if (data.length < start + height * bytesPerLine) throw new Error(`xwd: the picture is cut short (${data.length} bytes)`);
  const channel = (value: number, mask: number) => {
    const shift = 31 - Math.clz32(mask & -mask); // the mask's lowest set bit
    const bits = (mask >>> shift).toString(2).length;
    return Math.round((((value & mask) >>> shift) * 255) / (2 ** bits - 1));
  };
  return {
    width,
    height,
    rgb(x, y) {
      if (x < 0 || y < 0 || x >= width || y >= height) throw new Error(`xwd: (${x}, ${y}) is outside the ${width}×${height} picture`);
      const at = start + y * bytesPerLine + x * bytes;
      let value = 0;
      for (let i = 0; i < bytes; i++) value += data[at + (byteOrder === 0 ? i : bytes - 1 - i)] * 2 ** (8 * i);
      return (channel(value, masks[0]) << 16) | (channel(value, masks[1]) << 8) | channel(value, masks[2]);
    },
  };
}

/** The whole screen of `display` as it is shown now. */
export function screenshot(display: string): Screenshot {
  const r = spawnSync('xwd', ['-silent', '-root'], { env: { ...process.env, DISPLAY: display }, maxBuffer: 64 * 1024 * 1024 });
  if (r.status !== 0) throw new Error(`xwd failed: ${r.stderr?.toString()}`);
  return readXwd(r.stdout);
}
