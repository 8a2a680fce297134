// The overlay's text cut into plain runs and marked runs.
import type { HighlightKind, HighlightSpan } from './highlightSpans';

export interface MirrorPiece {
  text: string;
  kind?: HighlightKind;
}

/** The value as consecutive pieces; spans are sorted and may not overlap (a later overlapping one is cut). */
export function mirrorPieces(value: string, spans: HighlightSpan[]): MirrorPiece[] {
  const out: MirrorPiece[] = [];
  let at = 0;
  for (const s of spans) {
    const start = Math.max(s.start, at);
    const end = Math.min(s.end, value.length);
    if (end <= start) continue;
    if (start > at) out.push({ text: value.slice(at, start) });
    out.push({ text: value.slice(start, end), kind: s.kind });
    at = end;
  }
  if (at < value.length) out.push({ text: value.slice(at) });
  return out;
}
