import { describe, expect, it } from 'vitest';
import { conservativeTokens } from '../channels/localTokens';
import { boundText, leftOutNote } from './localToolRoom';

const rows = (n: number) => Array.from({ length: n }, (_, i) => `[id=t${i}] 03-12 18:00 整理第 ${i} 批报销单据`).join('\n');

describe('bounding a tool result', () => {
  it.each([
    ['a list that fits stays as it is', rows(5), 1000, 8000],
    ['a long list is cut at a line, with the count', rows(300), 600, 8000],
    ['a list within the tokens but over the wire’s characters', rows(300), 100_000, 2000],
    ['one line longer than the room', '很长'.repeat(500), 100, 8000],
    ['a first line longer than the room, more lines after it', '很长'.repeat(500) + '\n' + rows(3), 100, 8000],
  ])('%s', (_n, text, tokens, chars) => {
    const out = boundText(text, tokens, chars);
    expect(conservativeTokens(out)).toBeLessThanOrEqual(tokens);
    expect(out.length).toBeLessThanOrEqual(chars);
    if (text.length <= chars && conservativeTokens(text) <= tokens) return expect(out).toBe(text);
    const lines = text.split('\n');
    const kept = out.split('\n').slice(0, -1);
    // Whole lines from the top (or the head of the first), then the note with what is missing.
    expect(text.startsWith(kept.join('\n'))).toBe(true);
    if (lines.length > 1) expect(out.split('\n').at(-1)).toBe(leftOutNote(lines.length - kept.length));
  });
});
