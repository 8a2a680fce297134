// The day, time and repeat words the parser recognises in a typed line, as positions in that line,
// for the overlay that paints them behind the input's text.
import { LEAD_IN, parseClock, parseDay, parseRepeat, unheldRepeat, type Span } from '../../planner/quickAdd';

const HELD_OUT_CHAR = '\uE000';
import { TALK_PREFIX, TODO_BARE_HOUR_PM_MAX, isQuestion, parseTodoInput } from './classifyInput';

export type HighlightKind = 'repeat' | 'date' | 'clock';
export interface HighlightSpan {
  start: number;
  /** Exclusive. */
  end: number;
  kind: HighlightKind;
}
/** Which input reads the line: the chat composer, the to-do quick add or the mini bar. */
export type InputEntry = 'chat' | 'list' | 'mini';

/** A word of `length` characters that a parsing step replaced by one character at `at` (in its output). */
export interface Replacement {
  at: number;
  length: number;
}

/**
 * Carries a position of a step's output back to its input: every replaced word before the position
 * was one character in the output and is `length` characters in the input.
 */
export function spanShift(pos: number, replacements: Replacement[]): number {
  let out = pos;
  for (const r of replacements) if (pos > r.at) out += r.length - 1;
  return out;
}

/** Where each of the spans (in the step's input, sorted, not overlapping) sits in the step's output. */
function replacementsOf(spans: Span[]): Replacement[] {
  let removed = 0;
  return [...spans]
    .sort((a, b) => a[0] - b[0])
    .map(([s, e]) => {
      const r = { at: s - removed, length: e - s };
      removed += e - s - 1;
      return r;
    });
}

function shrink(text: string, span: HighlightSpan): HighlightSpan {
  let { start, end } = span;
  while (start < end && /\s/.test(text[start])) start++;
  while (end > start && /\s/.test(text[end - 1])) end--;
  return { ...span, start, end };
}

export function highlightSpans(text: string, entry: InputEntry): HighlightSpan[] {
  const lead = text.length - text.trimStart().length;
  const t = text.trim();
  if (!t) return [];

  if (entry === 'mini') {
    const talk = TALK_PREFIX.exec(t);
    if (talk) {
      const offset = lead + talk[0].length;
      return highlightSpans(t.slice(talk[0].length), 'chat').map((s) => ({ ...s, start: s.start + offset, end: s.end + offset }));
    }
    entry = 'list';
  }
  if (entry === 'list' && isQuestion(t)) return [];

  const leadIn = LEAD_IN.exec(t)?.[0].length ?? 0;
  const offset = lead + leadIn;
  // A repeat phrase the records cannot hold (每个月最后一个周五) makes no repeat and no day: nothing in
  // it is marked. It is blanked character for character, so every position stays where it was.
  let body = t.slice(leadIn);
  const held = unheldRepeat(body);
  if (held) body = body.slice(0, held.index) + HELD_OUT_CHAR.repeat(held.phrase.length) + body.slice(held.index + held.phrase.length);

  // Repeat words are marked in the to-do list too: there a repeat dates the to-do on its first occurrence.
  const rep = parseRepeat(body);
  const afterRepeat = rep.rest;
  const repeatSteps = replacementsOf(rep.spans);
  const found: HighlightSpan[] = rep.spans.map(([start, end]) => ({ start, end, kind: 'repeat' }));

  const day = parseDay(afterRepeat);
  const daySteps: Replacement[] = [];
  if (day.explicit) {
    daySteps.push({ at: day.span[0], length: day.span[1] - day.span[0] });
    found.push({ start: spanShift(day.span[0], repeatSteps), end: spanShift(day.span[1], repeatSteps), kind: 'date' });
  }

  const clock = parseClock(day.rest, entry === 'list' ? { bareHourPmMax: TODO_BARE_HOUR_PM_MAX } : {});
  for (const [s, e] of clock.spans) {
    const back = (p: number) => spanShift(spanShift(p, daySteps), repeatSteps);
    found.push({ start: back(s), end: back(e), kind: 'clock' });
  }

  found.sort((a, b) => a.start - b.start);
  if (entry === 'list' && !parseTodoInput(t).draft.dueAt) return [];
  return found
    .map((s) => shrink(text, { ...s, start: s.start + offset, end: s.end + offset }))
    .filter((s) => s.end > s.start);
}
