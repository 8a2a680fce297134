// History bounds: before a turn the agent's history is checked against a size wall, the model's
// token window and the request's message cap; when one is crossed the older part is summarised by the light model and replaced
// by one summary message. Also the outcome a finished tool call shows in the chat, and which
// failure text a card may show.
import {
  COMPACTION_BUDGET,
  compactionDue,
  contextTokenEstimate,
  type AgentMessage,
  type CompactionBudget,
  type UserMessage,
} from '../agent';
import { conservativeTokens, cutToTokens, MESSAGE_OVERHEAD_TOKENS } from '../channels/localTokens';
import { MAX_WIRE_MESSAGES } from '../channels/wire';

export const CONTEXT_WINDOW = 128_000;
/** What the summary message may take on the local route: 300 characters asked for, with margin. */
export const LOCAL_SUMMARY_ROOM = 512;
export const SIZE_WALL_BYTES = 80_000;
export const MIN_HISTORY = 6;
export const KEEP_RECENT_BYTES = Math.floor(SIZE_WALL_BYTES * 0.6);
export const SUMMARY_INPUT_CAP = 6000;
export const SUMMARY_MESSAGE_CAP = 3000;
export const ELISION = '[…中间对话省略…]';
export const SUMMARY_PREFIX = '[早先对话的摘要]\n';
export const SUMMARY_INSTRUCTION =
  '把下面这段用户与生活管家的对话压缩成简明摘要,只输出摘要本身。保留:用户的偏好与习惯、正在关心/烦恼的事、已确认的安排与承诺、未完成的话题。丢弃:寒暄、重复、已完成且无后续的琐事。用中文,不超过 300 字,不要加标题。';

/** Messages a turn may add (its own, its tool calls and their results) within the request's message cap. */
export const CAP_TURN_ROOM = 16;
/**
 * What a step at the message cap keeps of the newest messages; the older ones go into the summary.
 * Dropping one old message a turn instead would change the front of every request, and the local
 * server would read the whole conversation again each turn; a step changes it once in many turns.
 */
export const CAP_KEEP_MESSAGES = MAX_WIRE_MESSAGES / 2;

/** The next turn would carry more messages than a request may: a block of the oldest is summarised. */
const atMessageCap = (messages: readonly AgentMessage[]) => messages.length + CAP_TURN_ROOM > MAX_WIRE_MESSAGES;

export const FAILED_TEXT = '这条没做成';
export const ERROR_TEXT = '出错了,再说一次试试';
export const NEVER_RAN_TEXT = '这一条没跑起来 —— 你的日程和待办一个字都没动,再说一次试试';

export type CompactionResult = { compacted: false; messages: AgentMessage[] } | { compacted: true; messages: AgentMessage[]; tokensBefore: number };

export type Summarise = (older: AgentMessage[], instruction: string) => Promise<string | null>;

/** UTF-8 length of the JSON text, counted by code points. */
export function jsonBytes(value: unknown): number {
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    text = undefined;
  }
  if (text === undefined) return 0;
  let n = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    n += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  return n;
}

/** The text of a message: its content when a text, else its text blocks joined. */
export function messageText(m: AgentMessage): string {
  const c = (m as { content: unknown }).content;
  if (typeof c === 'string') return c;
  if (!Array.isArray(c)) return '';
  return c
    .filter((b): b is { type: 'text'; text: string } => b?.type === 'text' && typeof b.text === 'string')
    .map((b) => b.text)
    .join('');
}

/**
 * The local route's window: the server's context holds the whole request, so what the request takes
 * besides the history counts too, and the history is counted by the local route's conservative count.
 */
export interface LocalWindow {
  /** The system prompt, the tools' wire form and the user's new text. */
  fixedTokens: number;
  /** Left free for the reply and for the turn's own tool calls and results. */
  reserveTokens: number;
}

/** A message's tokens on the local route: its text and its tool calls, with the template's markers. */
export function localMessageTokens(m: AgentMessage): number {
  let n = MESSAGE_OVERHEAD_TOKENS + conservativeTokens(messageText(m));
  if (m.role === 'assistant') {
    for (const b of m.content) if (b.type === 'toolCall') n += conservativeTokens(b.name + JSON.stringify(b.arguments ?? {}));
  }
  return n;
}

export async function compactHistory(
  messages: AgentMessage[],
  summarise: Summarise,
  contextWindow: number = CONTEXT_WINDOW,
  budget: CompactionBudget = COMPACTION_BUDGET,
  opt: { wireWallBytes?: number; local?: LocalWindow } = {},
): Promise<CompactionResult> {
  const unchanged = { compacted: false as const, messages };
  if (!budget.enabled) return unchanged;
  if (opt.local) return compactForLocal(messages, summarise, contextWindow, opt.local, opt.wireWallBytes ?? SIZE_WALL_BYTES);
  if (messages.length < MIN_HISTORY) return unchanged;
  const wall = opt.wireWallBytes ?? SIZE_WALL_BYTES;
  const { tokens } = contextTokenEstimate(messages);
  if (jsonBytes(messages) <= wall && !compactionDue(tokens, contextWindow, budget) && !atMessageCap(messages)) return unchanged;

  let tokenBudget = Math.min(budget.keepRecentTokens, Math.floor(contextWindow / 4));
  let byteBudget = Math.floor(wall * 0.6);
  let start = messages.length;
  while (start > 0) {
    const m = messages[start - 1];
    start -= 1;
    tokenBudget -= Math.ceil(messageText(m).length / 3) + 8;
    byteBudget -= jsonBytes([m]);
    const taken = messages.length - start;
    if ((tokenBudget <= 0 || byteBudget <= 0 || taken >= CAP_KEEP_MESSAGES) && taken >= 2) break;
  }
  while (start < messages.length && messages[start].role !== 'user') start += 1;
  const older = messages.slice(0, start);
  const recent = messages.slice(start);
  if (older.length === 0 || recent.length === 0) return unchanged;

  const summary = await summarise(older, SUMMARY_INSTRUCTION);
  if (!summary || !summary.trim()) return unchanged;
  const head: UserMessage = { role: 'user', content: SUMMARY_PREFIX + summary, timestamp: Date.now() };
  return { compacted: true, messages: [head, ...recent], tokensBefore: tokens };
}

/** Whether a turn on the local route would compact this history before it asks the model. */
export function localCompactionDue(messages: readonly AgentMessage[], local: LocalWindow, contextWindow: number, wall = SIZE_WALL_BYTES): boolean {
  if (messages.length === 0) return false;
  const tokens = local.fixedTokens + messages.reduce((n, m) => n + localMessageTokens(m), 0);
  return tokens > contextWindow - local.reserveTokens || jsonBytes(messages) > wall || atMessageCap(messages);
}

/**
 * On the local route the request must fit the server's context whole, so the recent part is what
 * fits beside the fixed part and the summary, counted conservatively; when not even the newest
 * exchange fits, everything is summarised. A short history is no reason to overflow: there is no
 * minimum length here. The recent part takes only half of the history's room, going past that only
 * to keep the newest exchange whole: a compaction makes the server read the whole request anew and
 * the light model write a summary, so the turns after it must have room to grow (and to reuse what
 * the server read) instead of compacting again a turn or two later.
 */
async function compactForLocal(messages: AgentMessage[], summarise: Summarise, contextWindow: number, local: LocalWindow, wall: number): Promise<CompactionResult> {
  const unchanged = { compacted: false as const, messages };
  const sizes = messages.map(localMessageTokens);
  const tokens = local.fixedTokens + sizes.reduce((a, b) => a + b, 0);
  const room = contextWindow - local.reserveTokens;
  if (!localCompactionDue(messages, local, contextWindow, wall)) return unchanged;

  let tokenBudget = room - local.fixedTokens - LOCAL_SUMMARY_ROOM;
  const halfTokens = Math.floor(tokenBudget / 2);
  let byteBudget = Math.floor(wall * 0.6);
  let start = messages.length;
  while (start > 0) {
    const bytes = jsonBytes([messages[start - 1]]);
    if (sizes[start - 1] > tokenBudget || bytes > byteBudget || messages.length - start >= CAP_KEEP_MESSAGES) break;
    const wholeExchange = start < messages.length && messages[start].role === 'user';
    if (wholeExchange && tokenBudget - sizes[start - 1] < halfTokens) break;
    start -= 1;
    tokenBudget -= sizes[start];
    byteBudget -= bytes;
  }
  while (start < messages.length && messages[start].role !== 'user') start += 1;
  const older = messages.slice(0, start);
  const recent = messages.slice(start);
  if (older.length === 0) return unchanged;

  const summary = await summarise(older, SUMMARY_INSTRUCTION);
  if (!summary || !summary.trim()) return unchanged;
  // A summary longer than asked for must not push the request over: it keeps to the room it was given.
  const summaryRoom = LOCAL_SUMMARY_ROOM - MESSAGE_OVERHEAD_TOKENS - conservativeTokens(SUMMARY_PREFIX);
  const head: UserMessage = { role: 'user', content: SUMMARY_PREFIX + cutToTokens(summary.trim(), summaryRoom), timestamp: Date.now() };
  return { compacted: true, messages: [head, ...recent], tokensBefore: tokens };
}

/**
 * A compaction over every message (the local route, which may read private ones): when private
 * messages went into the summary, the summary is private too, so it never reaches the cloud.
 */
export function privateSummary(before: readonly AgentMessage[], compacted: AgentMessage[]): AgentMessage[] {
  const kept = new Set(compacted.slice(1));
  if (!before.some((m) => m.private === true && !kept.has(m))) return compacted;
  return [{ ...compacted[0], private: true } as AgentMessage, ...compacted.slice(1)];
}

/**
 * A compaction over the open messages only (the cloud route, which never reads private ones) put
 * back into the whole history: the private messages stay, for the local route that does read them.
 * Those older than the kept part follow the summary, in order; the rest keep their places.
 */
export function keepPrivate(all: readonly AgentMessage[], compacted: AgentMessage[]): AgentMessage[] {
  const [head, ...recent] = compacted;
  const start = recent.length ? all.indexOf(recent[0]) : all.length;
  if (start < 0) return compacted;
  return [head, ...all.slice(0, start).filter((m) => m.private === true), ...all.slice(start)];
}

function cutMiddle(text: string): string {
  return text.slice(0, 1495) + ELISION + text.slice(-1495);
}

/** The summariser's input: long messages cut in the middle, the oldest dropped past 6000 characters. */
export function capAgentMessages(messages: readonly AgentMessage[]): AgentMessage[] {
  const total = messages.reduce((n, m) => n + messageText(m).length, 0);
  if (total <= SUMMARY_INPUT_CAP) return [...messages];
  const cut = messages.map((m) => {
    const text = messageText(m);
    if (text.length <= SUMMARY_MESSAGE_CAP) return m;
    return m.role === 'assistant'
      ? { ...m, content: [{ type: 'text' as const, text: cutMiddle(text) }] }
      : ({ ...m, content: cutMiddle(text) } as AgentMessage);
  });
  if (cut.length === 0) return [];
  const [first, ...rest] = cut;
  let left = SUMMARY_INPUT_CAP - messageText(first).length - ELISION.length;
  const taken: AgentMessage[] = [];
  for (let i = rest.length - 1; i >= 0; i--) {
    const len = messageText(rest[i]).length;
    if (len <= left || taken.length < 2) {
      taken.unshift(rest[i]);
      left -= len;
    } else break;
  }
  const marker: UserMessage = { role: 'user', content: ELISION, timestamp: first.timestamp };
  return [first, marker, ...taken];
}

export type ToolOutcomeClass = 'ok' | 'failed' | 'protocol' | 'interrupted';

const CALL_SHAPE = /validation failed|received arguments|invalid arguments|must be equal to|\bschema\b|tool .{0,64}?not found/i;

export const looksLikeCallShape = (text: string): boolean => CALL_SHAPE.test(text);

export function classifyToolOutcome(o: { isError: boolean; details?: unknown; text?: string; aborted?: boolean }): ToolOutcomeClass {
  const d = (o.details ?? {}) as { protocol?: unknown; error?: unknown; userMessage?: unknown };
  if (d.protocol === true) return 'protocol';
  if (d.error === true) return 'failed';
  if (o.aborted && o.isError) return 'interrupted';
  if (o.isError) {
    const hasUserMessage = typeof d.userMessage === 'string' && d.userMessage.trim() !== '';
    return looksLikeCallShape(o.text ?? '') && !hasUserMessage ? 'protocol' : 'failed';
  }
  return 'ok';
}

/** A failed card shows the tool's own message for the user; the raw text goes to the console only. */
export function visibleFailureText(text: string | undefined, userMessage: string | undefined): string | undefined {
  if (userMessage && userMessage.trim()) return userMessage.trim();
  if (text && text.trim()) {
    console.info(looksLikeCallShape(text) ? '[tool] 失败原文(不上界面):' + text : '[tool] 失败原文(写给模型的,不上界面):' + text);
  }
  return undefined;
}
