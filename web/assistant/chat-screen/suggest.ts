// History suggestions for the composer: what the user said before, fuzzy-matched to what is typed.
import type { ChatSession } from '../chat/types';

export interface FuzzyHit {
  text: string;
  score: number;
  /** Positions in `text` that matched the query. */
  hits: number[];
}

/** Scores `text` against `query`, both in lower case; null when not every query character is found. */
export function fuzzyScore(text: string, query: string): { score: number; hits: number[] } | null {
  const t = text.toLowerCase();
  const q = query.toLowerCase();
  const lenCost = Math.min(t.length, 100);
  const at = t.indexOf(q);
  if (at >= 0) {
    return { score: 1000 - 2 * at - lenCost / 10, hits: Array.from({ length: q.length }, (_, k) => at + k) };
  }
  let pos = 0;
  let run = 0;
  let sum = 0;
  const hits: number[] = [];
  for (const ch of q) {
    const found = t.indexOf(ch, pos);
    if (found < 0) return null;
    if (found === pos && hits.length > 0) {
      run += 1;
      sum += 2 + run;
    } else {
      run = 0;
      sum += 1;
    }
    if (found === 0) sum += 3;
    hits.push(found);
    pos = found + 1;
  }
  return { score: sum - lenCost / 20, hits };
}

/** The texts that match, best first, at most `limit`. */
export function fuzzySearch(texts: readonly string[], query: string, limit = 6): FuzzyHit[] {
  const out: FuzzyHit[] = [];
  for (const text of texts) {
    const m = fuzzyScore(text, query);
    if (m) out.push({ text, ...m });
  }
  return out.sort((a, b) => b.score - a.score).slice(0, limit);
}

/** The positions to draw in bold: the query as a run, else its characters one after another up to the first miss. */
export function matchIndices(text: string, query: string): number[] {
  const t = text.toLowerCase();
  const q = query.toLowerCase();
  if (!q) return [];
  const at = t.indexOf(q);
  if (at >= 0) return Array.from({ length: q.length }, (_, k) => at + k);
  const out: number[] = [];
  let pos = 0;
  for (const ch of q) {
    const found = t.indexOf(ch, pos);
    if (found < 0) break;
    out.push(found);
    pos = found + 1;
  }
  return out;
}

/** Cuts `text` into matched and unmatched pieces. */
export function splitHits(text: string, hits: readonly number[]): { text: string; hit: boolean }[] {
  const set = new Set(hits);
  const out: { text: string; hit: boolean }[] = [];
  for (let i = 0; i < text.length; i++) {
    const hit = set.has(i);
    const last = out.at(-1);
    if (last && last.hit === hit) last.text += text[i];
    else out.push({ text: text[i], hit });
  }
  return out;
}

/** The distinct user texts of every session (archived and deleted too), each session's newest first. */
export function historyTexts(sessions: readonly ChatSession[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const s of sessions) {
    for (let i = s.messages.length - 1; i >= 0; i--) {
      const m = s.messages[i];
      if (m.role !== 'user') continue;
      const text = m.text.trim();
      if ([...text].length < 2 || seen.has(text)) continue;
      seen.add(text);
      out.push(text);
    }
  }
  return out;
}

export const SUGGEST_LIMIT = 5;

/** What the list offers for the composer text: nothing under 2 characters, never the text itself. */
export function suggestionsFor(history: readonly string[], composer: string): FuzzyHit[] {
  const q = composer.trim();
  if ([...q].length < 2) return [];
  return fuzzySearch(
    history.filter((h) => h !== q),
    q,
    SUGGEST_LIMIT,
  );
}

/** The highlighted row after an arrow key: down wraps to the first, up wraps to the last (from none, the last). */
export function moveHighlight(current: number, count: number, key: 'ArrowDown' | 'ArrowUp'): number {
  if (count === 0) return -1;
  if (key === 'ArrowDown') return current < 0 || current >= count - 1 ? 0 : current + 1;
  return current <= 0 ? count - 1 : current - 1;
}
