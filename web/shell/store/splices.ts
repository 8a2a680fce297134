// Where a document differs from the one written before it, as byte ranges of the older one. Both are
// lists of pieces (JsonBytes) whose unchanged records are the very same objects, so equal pieces are
// found by identity: one replaced to-do among 20,000 is one short range, whatever the list's size.

/** A range of the older document's bytes and the newer document's pieces that replace it. */
export interface Splice {
  /** Offset in the older document, in bytes. */
  at: number;
  /** Bytes of the older document replaced. */
  cut: number;
  /** The newer document's pieces `from` up to (not including) `to` replace them. */
  from: number;
  to: number;
}

/** More ranges than this are merged with their nearest neighbours: each one costs a header entry. */
export const MOST_SPLICES = 64;

/** Each piece of `parts[from..to)` by its place, or -1 for a piece found there more than once. */
function placesOf(parts: readonly Uint8Array[], from: number, to: number): Map<Uint8Array, number> {
  const places = new Map<Uint8Array, number>();
  for (let j = from; j < to; j++) places.set(parts[j], places.has(parts[j]) ? -1 : j);
  return places;
}

/**
 * The ranges that turn `prev` into `next`, in order. Equal pieces are kept in step; a piece of `next`
 * that is not kept is inserted, whatever the older one held there, so applying the ranges always
 * gives `next`'s bytes exactly (a poor match only makes the ranges longer).
 */
export function splices(prev: readonly Uint8Array[], next: readonly Uint8Array[]): Splice[] {
  let end = prev.length;
  let nextEnd = next.length;
  while (end > 0 && nextEnd > 0 && prev[end - 1] === next[nextEnd - 1]) {
    end--;
    nextEnd--;
  }
  const out: Splice[] = [];
  let inNext: Map<Uint8Array, number> | undefined;
  let inPrev: Map<Uint8Array, number> | undefined;
  let i = 0;
  let j = 0;
  let at = 0;
  while (i < end || j < nextEnd) {
    if (i < end && j < nextEnd && prev[i] === next[j]) {
      at += prev[i].length;
      i++;
      j++;
      continue;
    }
    // A run that differs ends where the two fall in step again at the least cost in pieces passed
    // over: a piece of either found once in the other, further on. Looking d pieces ahead on each
    // side stops once d alone costs as much as the best found.
    inNext ??= placesOf(next, j, nextEnd);
    inPrev ??= placesOf(prev, i, end);
    let i2 = end;
    let j2 = nextEnd;
    let best = end - i + (nextEnd - j);
    for (let d = 0; d < best; d++) {
      const p = i + d < end ? (inNext.get(prev[i + d]) ?? -1) : -1;
      if (p >= j && d + (p - j) < best) [i2, j2, best] = [i + d, p, d + (p - j)];
      const q = j + d < nextEnd ? (inPrev.get(next[j + d]) ?? -1) : -1;
      if (q >= i && d + (q - i) < best) [i2, j2, best] = [q, j + d, d + (q - i)];
      if (i + d >= end && j + d >= nextEnd) break;
    }
    let cut = 0;
    for (let x = i; x < i2; x++) cut += prev[x].length;
    out.push({ at, cut, from: j, to: j2 });
    at += cut;
    i = i2;
    j = j2;
  }
  return merged(out, MOST_SPLICES);
}

/**
 * At most `most` ranges: those closest together are joined, the bytes between them (equal in both
 * documents) written again as part of the range.
 */
function merged(ranges: Splice[], most: number): Splice[] {
  if (ranges.length <= most) return ranges;
  const gap = (k: number) => ranges[k].at - (ranges[k - 1].at + ranges[k - 1].cut);
  const byGap = Array.from({ length: ranges.length - 1 }, (_, k) => k + 1).sort((a, b) => gap(a) - gap(b));
  const joined = new Set(byGap.slice(0, ranges.length - most));
  const out: Splice[] = [ranges[0]];
  for (let k = 1; k < ranges.length; k++) {
    const last = out[out.length - 1];
    const r = ranges[k];
    if (joined.has(k)) out[out.length - 1] = { at: last.at, cut: r.at + r.cut - last.at, from: last.from, to: r.to };
    else out.push(r);
  }
  return out;
}

/**
 * The ranges as the shell reads them, "at:cut:length,…", and the inserted bytes in one body; null
 * when they would insert more than `mostBytes`.
 */
export function spliceRequest(ranges: readonly Splice[], next: readonly Uint8Array[], mostBytes = Infinity): { header: string; body: Uint8Array } | null {
  let size = 0;
  const lengths = ranges.map((r) => {
    let n = 0;
    for (let j = r.from; j < r.to; j++) n += next[j].length;
    size += n;
    return n;
  });
  if (size > mostBytes) return null;
  const body = new Uint8Array(size);
  let at = 0;
  for (const r of ranges) {
    for (let j = r.from; j < r.to; j++) {
      body.set(next[j], at);
      at += next[j].length;
    }
  }
  return { header: ranges.map((r, k) => `${r.at}:${r.cut}:${lengths[k]}`).join(','), body };
}
