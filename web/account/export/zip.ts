// A ZIP archive whose entries are stored without compression: local headers, the central directory
// and its end record, all little-endian, names in UTF-8. No extra fields and no 64-bit forms, which
// the attachment limits keep far out of reach.

let table: Uint32Array | null = null;

function crcTable(): Uint32Array {
  if (table) return table;
  table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
}

/** The reflected CRC-32 of ZIP. */
export function crc32(bytes: Uint8Array): number {
  const t = crcTable();
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

export interface ZipEntry {
  name: string;
  data: Uint8Array;
  /** Local modification time; now when absent. */
  mtime?: Date | number | string;
}

/** DOS time and date of a local time; years before 1980 count as 1980. */
export function dosDateTime(at: Date): { time: number; date: number } {
  const time = at.getHours() * 2048 + at.getMinutes() * 32 + Math.floor(at.getSeconds() / 2);
  const date = (Math.max(at.getFullYear(), 1980) - 1980) * 512 + (at.getMonth() + 1) * 32 + at.getDate();
  return { time, date };
}

const VERSION = 20;
// Made on a Unix host: unzip on this desktop then takes the UTF-8 flag at its word (for a DOS host it
// converts names from the DOS code page and mangles Chinese ones); the attributes say a plain file
// readable by everyone, writable by its owner.
const MADE_BY = (3 << 8) | VERSION;
const FILE_ATTRIBUTES = (0o100644 << 16) >>> 0;
const UTF8_FLAG = 0x0800;

export function buildStoredZip(entries: readonly ZipEntry[], now: Date = new Date()): Uint8Array {
  const enc = new TextEncoder();
  const prepared = entries.map((e) => {
    const when = e.mtime === undefined ? now : new Date(e.mtime);
    return { name: enc.encode(e.name), data: e.data, crc: crc32(e.data), ...dosDateTime(Number.isNaN(when.getTime()) ? now : when) };
  });
  const localSize = prepared.reduce((t, p) => t + 30 + p.name.length + p.data.length, 0);
  const centralSize = prepared.reduce((t, p) => t + 46 + p.name.length, 0);
  const out = new Uint8Array(localSize + centralSize + 22);
  const view = new DataView(out.buffer);
  let at = 0;
  const u16 = (v: number) => {
    view.setUint16(at, v, true);
    at += 2;
  };
  const u32 = (v: number) => {
    view.setUint32(at, v >>> 0, true);
    at += 4;
  };
  const bytes = (b: Uint8Array) => {
    out.set(b, at);
    at += b.length;
  };
  // What a local header and its central directory entry both say, in the same order: version
  // needed, flags, method (stored), time, date, CRC, both sizes, name length, extra length.
  const shared = (p: (typeof prepared)[number]) => {
    u16(VERSION);
    u16(UTF8_FLAG);
    u16(0);
    u16(p.time);
    u16(p.date);
    u32(p.crc);
    u32(p.data.length);
    u32(p.data.length);
    u16(p.name.length);
    u16(0);
  };

  const offsets: number[] = [];
  for (const p of prepared) {
    offsets.push(at);
    u32(0x04034b50);
    shared(p);
    bytes(p.name);
    bytes(p.data);
  }
  const centralStart = at;
  prepared.forEach((p, i) => {
    u32(0x02014b50);
    u16(MADE_BY);
    shared(p);
    u16(0); // comment length
    u16(0); // disk
    u16(0); // internal attributes
    u32(FILE_ATTRIBUTES);
    u32(offsets[i]);
    bytes(p.name);
  });
  u32(0x06054b50);
  u16(0);
  u16(0);
  u16(prepared.length);
  u16(prepared.length);
  u32(centralSize);
  u32(centralStart);
  u16(0);
  return out;
}
