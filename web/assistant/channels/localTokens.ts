// How many tokens a request takes on the local model server, counted so that the count is never
// below the server's own: the small model's tokenizer gives a Chinese character (and any other
// character outside ASCII) at least one token, and plain ASCII text about one token per three
// characters at the worst (JSON punctuation, patterns, ids). The cloud route keeps its own estimate.
import type { ToolSpec, WireMessage } from './types';

/**
 * The context the local model server is started with ("-c"), out of the 32,768 the model was trained
 * on. The system prompt and the seven tools take about 5,000 tokens of it; 16,384 leaves room for a
 * real conversation between compactions. Its key-value cache costs 12 KiB a token (6 attention
 * layers x 8 key-value heads x 64 dimensions x key and value x 2 bytes): 192 MiB here, against 48,
 * 96 and 384 MiB at 4,096, 8,192 and 32,768.
 */
export const LOCAL_CONTEXT_TOKENS = 16384;
/** Tokens every local request leaves free for the model's answer. */
export const LOCAL_REPLY_RESERVE = 1024;
/** Room a turn keeps for its own tool calls and results, which the turn's later requests carry. */
export const LOCAL_TURN_ROOM = 2048;

/** The chat template's role markers and separators around each message. */
export const MESSAGE_OVERHEAD_TOKENS = 6;

export function conservativeTokens(text: string): number {
  let ascii = 0;
  let other = 0;
  for (const ch of text) {
    if (ch.codePointAt(0)! < 0x80) ascii += 1;
    else other += 1;
  }
  return other + Math.ceil(ascii / 3);
}

/** The longest beginning of the text that stays within `tokens` by the same count. */
export function cutToTokens(text: string, tokens: number): string {
  if (conservativeTokens(text) <= tokens) return text;
  let ascii = 0;
  let other = 0;
  let end = 0;
  for (const ch of text) {
    if (ch.codePointAt(0)! < 0x80) ascii += 1;
    else other += 1;
    if (other + Math.ceil(ascii / 3) > tokens) break;
    end += ch.length;
  }
  return text.slice(0, end);
}

export function wireMessageTokens(m: WireMessage): number {
  let n = MESSAGE_OVERHEAD_TOKENS;
  if (typeof m.content === 'string') n += conservativeTokens(m.content);
  if (m.role === 'assistant' && m.tool_calls?.length) n += conservativeTokens(JSON.stringify(m.tool_calls));
  return n;
}

/** The tools as the server renders them into the prompt: their wire form as JSON. */
export function toolSpecTokens(tools: readonly ToolSpec[]): number {
  return tools.length ? conservativeTokens(JSON.stringify(tools)) : 0;
}

export function localRequestTokens(request: { messages: readonly WireMessage[]; tools?: readonly ToolSpec[] }): number {
  let n = toolSpecTokens(request.tools ?? []);
  for (const m of request.messages) n += wireMessageTokens(m);
  return n;
}
