// What a tool may hand back on the local route: the small model's context holds the whole request,
// so a call's result gets its share of the room the turn has left, and a longer list is cut at a
// line with a word on how many lines were left out. The user's card keeps every row.
import type { ToolResult } from '../agent/types';
import { conservativeTokens, cutToTokens, LOCAL_CONTEXT_TOKENS, LOCAL_REPLY_RESERVE, MESSAGE_OVERHEAD_TOKENS } from '../channels/localTokens';
import { MAX_BODY_CHARS } from '../channels/wire';

export const leftOutNote = (n: number): string => `(还有 ${n} 条没列出:这一轮放不下更多)`;
const CUT_LINE_NOTE = '(后面的这一轮放不下了)';

/**
 * The tokens one result may take: what the context leaves after the request so far and the reply's
 * reserve, shared equally by the calls still waiting for their results, less each result's markers.
 */
export function resultRoom(requestTokens: number, waitingCalls: number): number {
  const left = LOCAL_CONTEXT_TOKENS - LOCAL_REPLY_RESERVE - requestTokens;
  return Math.max(0, Math.floor(left / Math.max(1, waitingCalls)) - MESSAGE_OVERHEAD_TOKENS);
}

/**
 * The text within `tokens` and within the characters a message body may have on the wire (longer
 * ones are cut there, mid-line and without a count): whole lines from the top, then the note on how
 * many were left out.
 */
export function boundText(text: string, tokens: number, maxChars = MAX_BODY_CHARS): string {
  const fits = (t: string) => t.length <= maxChars && conservativeTokens(t) <= tokens;
  if (fits(text)) return text;
  const lines = text.split('\n');
  const upTo = (kept: number) => lines.slice(0, kept).join('\n') + '\n' + leftOutNote(lines.length - kept);
  let kept = 0;
  while (kept < lines.length - 1 && fits(upTo(kept + 1))) kept += 1;
  if (kept > 0) return upTo(kept);
  // Not even the first line fits: as much of it as does, the note after it.
  const note = '\n' + (lines.length > 1 ? leftOutNote(lines.length - 1) : CUT_LINE_NOTE);
  const head = cutToTokens(lines[0], tokens - conservativeTokens(note)).slice(0, Math.max(0, maxChars - note.length));
  return head ? head + note : cutToTokens(note.trim(), tokens);
}

/** The result with its text bounded; its details (the user's card) are left whole. */
export function boundResult<D>(result: ToolResult<D>, tokens: number): ToolResult<D> {
  const text = result.content.map((b) => (b.type === 'text' ? b.text : '')).join('');
  const bounded = boundText(text, tokens);
  if (bounded === text) return result;
  return { ...result, content: [{ type: 'text', text: bounded }, ...result.content.filter((b) => b.type !== 'text')] };
}
