// Tables as monospaced text: columns padded by display width, so Chinese cells line up with Latin ones.
import type { TableRow } from './model';

// Code point ranges drawn two columns wide (CJK, Hangul, full-width forms).
const WIDE: [number, number][] = [
  [0x1100, 0x115f],
  [0x2e80, 0xa4cf],
  [0xac00, 0xd7a3],
  [0xf900, 0xfaff],
  [0xfe30, 0xfe4f],
  [0xff00, 0xff60],
  [0xffe0, 0xffe6],
];

export function textDisplayWidth(text: string): number {
  let width = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    width += WIDE.some(([lo, hi]) => cp >= lo && cp <= hi) ? 2 : 1;
  }
  return width;
}

const pad = (text: string, width: number) => text + ' '.repeat(Math.max(0, width - textDisplayWidth(text)));

export function alignTableRows(rows: readonly TableRow[]): string[] {
  const columns = Math.max(0, ...rows.map((r) => r?.length ?? 0));
  const widths = Array.from({ length: columns }, (_, c) => Math.max(1, ...rows.map((r) => textDisplayWidth(r?.[c] ?? ''))));
  return rows.map((row) => {
    const cells = widths.map((w, c) => (row ? pad(row[c] ?? '', w) : '-'.repeat(w)));
    return '| ' + cells.join(' | ') + ' |';
  });
}
