// Agent messages → chat-completions wire messages, and the bounds on what one request carries.
import { NOT_RUN_TEXT } from '../agent/batch';
import { contentText, type AgentMessage } from '../agent/types';
import type { WireMessage, WireToolCall } from './types';

export const MAX_CALLS_PER_MESSAGE = 32;
export const MAX_BODY_CHARS = 8000;
export const MAX_WIRE_MESSAGES = 120;
export const TRUNCATION_SUFFIX = '…(这条太长,后面省略了)';

export const SUMMARY_INPUT_LIMIT = 6000;
export const SUMMARY_MESSAGE_LIMIT = 3000;
export const ELISION_MARKER = '[…中间对话省略…]';

export interface BoundResult {
  messages: WireMessage[];
  droppedCalls: number;
  droppedOversizeArgs: number;
  truncated: number;
  droppedResults: number;
  droppedOldest: number;
}

type AssistantWire = Extract<WireMessage, { role: 'assistant' }>;
type ToolWire = Extract<WireMessage, { role: 'tool' }>;

/** Bounds a wire history: long bodies cut, surplus or oversized calls and their results removed, the oldest messages dropped. The originals are never changed. */
export function boundWireHistory(
  messages: readonly WireMessage[],
  maxCalls = MAX_CALLS_PER_MESSAGE,
  maxChars = MAX_BODY_CHARS,
  maxMessages = MAX_WIRE_MESSAGES,
): BoundResult {
  const result: BoundResult = { messages: [], droppedCalls: 0, droppedOversizeArgs: 0, truncated: 0, droppedResults: 0, droppedOldest: 0 };
  const exempt = messages.length > 0 && messages[messages.length - 1].role === 'user' ? messages.length - 1 : -1;
  // Removed calls are remembered per assistant message: servers that number calls per answer reuse
  // ids such as call_0 in every turn, so an id alone does not say whose result a tool message is.
  const removedBy = new Map<WireMessage, Set<string>>();

  const bounded = messages.map((m, i) => {
    let next: WireMessage = m;
    if (i !== exempt && typeof m.content === 'string' && m.content.length > maxChars) {
      next = { ...next, content: m.content.slice(0, maxChars - TRUNCATION_SUFFIX.length) + TRUNCATION_SUFFIX } as WireMessage;
      result.truncated += 1;
    }
    if (m.role === 'assistant' && m.tool_calls) {
      const removed = new Set<string>();
      const fitting = m.tool_calls.filter((c) => {
        if (c.function.arguments.length <= maxChars) return true;
        removed.add(c.id);
        result.droppedOversizeArgs += 1;
        return false;
      });
      const kept = fitting.slice(0, maxCalls);
      for (const c of fitting.slice(maxCalls)) removed.add(c.id);
      result.droppedCalls += fitting.length - kept.length;
      if (kept.length !== m.tool_calls.length) next = { ...(next as AssistantWire), tool_calls: kept };
      removedBy.set(next, removed);
    }
    return next;
  });

  // The results of a message's removed calls go with them.
  let kept = resultsOwnedBy(bounded, (owner, id) => !removedBy.get(owner)?.has(id), result);

  if (kept.length > maxMessages) {
    result.droppedOldest = kept.length - maxMessages;
    kept = kept.slice(kept.length - maxMessages);
    // A result whose call was in the cut part has no call left to answer.
    kept = resultsOwnedBy(kept, (owner, id) => owner.role === 'assistant' && (owner.tool_calls ?? []).some((c) => c.id === id), result);
  }
  result.messages = kept;
  return result;
}

/**
 * Keeps a tool message only when `keep` accepts it for its owner: the nearest assistant message
 * before it, whose calls it answers. A tool message with no assistant message before it is dropped.
 */
function resultsOwnedBy(messages: WireMessage[], keep: (owner: WireMessage, callId: string) => boolean, result: BoundResult): WireMessage[] {
  let owner: WireMessage | null = null;
  return messages.filter((m) => {
    if (m.role === 'assistant') owner = m;
    if (m.role !== 'tool') return true;
    if (owner && keep(owner, m.tool_call_id)) return true;
    result.droppedResults += 1;
    return false;
  });
}

/** Every call answered right after its message: a call without a result gets the "not run" one. */
function answerEveryCall(messages: WireMessage[]): WireMessage[] {
  const out: WireMessage[] = [];
  for (let i = 0; i < messages.length; i++) {
    const m = messages[i];
    out.push(m);
    if (m.role !== 'assistant' || !m.tool_calls?.length) continue;
    const answered = new Set<string>();
    while (i + 1 < messages.length && messages[i + 1].role === 'tool') {
      const result = messages[++i] as ToolWire;
      answered.add(result.tool_call_id);
      out.push(result);
    }
    for (const call of m.tool_calls) if (!answered.has(call.id)) out.push({ role: 'tool', tool_call_id: call.id, content: NOT_RUN_TEXT });
  }
  return out;
}

/** No empty call list, and no assistant message with neither text nor calls, is ever sent. */
function dropEmptyAssistants(messages: WireMessage[]): WireMessage[] {
  const out: WireMessage[] = [];
  for (const m of messages) {
    if (m.role !== 'assistant') {
      out.push(m);
      continue;
    }
    const hasCalls = (m.tool_calls?.length ?? 0) > 0;
    if (!hasCalls && (m.content === null || m.content === '')) continue;
    if (!hasCalls && m.tool_calls) {
      const { tool_calls: _empty, ...rest } = m;
      out.push(rest);
    } else out.push(m);
  }
  return out;
}

function argumentsText(args: unknown): string {
  if (args === undefined || args === null) return '{}';
  try {
    return JSON.stringify(args) ?? '{}';
  } catch {
    return '{}';
  }
}

function convert(m: AgentMessage): WireMessage | null {
  switch (m.role) {
    case 'user':
      return { role: 'user', content: contentText(m.content) };
    case 'assistant': {
      const text = contentText(m.content);
      const wire: AssistantWire = { role: 'assistant', content: text === '' ? null : text };
      const calls: WireToolCall[] = m.content
        .filter((b) => b.type === 'toolCall')
        .map((b) => ({ id: b.id, type: 'function', function: { name: b.name, arguments: argumentsText(b.arguments) } }));
      if (calls.length > 0) wire.tool_calls = calls;
      return wire;
    }
    case 'toolResult':
      return { role: 'tool', tool_call_id: m.toolCallId, content: contentText(m.content) };
    default:
      return null;
  }
}

export function toWireMessages(messages: readonly AgentMessage[]): WireMessage[] {
  const converted = messages.map(convert).filter((m): m is WireMessage => m !== null);
  const bound = boundWireHistory(converted);
  if (bound.droppedCalls + bound.droppedOversizeArgs + bound.truncated + bound.droppedOldest > 0) {
    console.warn(
      '[agent] 历史里有越界的内容,发出去之前裁掉 ' +
        bound.droppedCalls +
        ' 个调用(超条数)+ ' +
        bound.droppedOversizeArgs +
        ' 个调用(参数超长)、' +
        bound.droppedResults +
        ' 条孤儿结果(上限 ' +
        MAX_CALLS_PER_MESSAGE +
        ')、截短 ' +
        bound.truncated +
        ' 条正文(上限 ' +
        MAX_BODY_CHARS +
        ' 字符)、从最前面裁掉 ' +
        bound.droppedOldest +
        ' 条(整份上限 ' +
        MAX_WIRE_MESSAGES +
        ' 条)',
    );
  }
  // Calls are answered on what is sent, so no call that survived the bounds goes without a result.
  return dropEmptyAssistants(answerEveryCall(bound.messages));
}

const sizeOf = (m: { content?: unknown }): number =>
  typeof m.content === 'string' ? m.content.length : m.content === undefined || m.content === null ? 0 : JSON.stringify(m.content).length;

function cutMiddle(text: string, keep: number): string {
  return text.slice(0, keep) + ELISION_MARKER + text.slice(text.length - keep);
}

/** Caps the summariser's input at 6000 characters, keeping the first message and the newest ones. */
export function capSummaryInput(messages: readonly WireMessage[]): WireMessage[] {
  const total = messages.reduce((n, m) => n + sizeOf(m), 0);
  if (total <= SUMMARY_INPUT_LIMIT) return [...messages];
  if (messages.length === 1) {
    const only = messages[0];
    if (typeof only.content !== 'string') return [only];
    return [{ ...only, content: cutMiddle(only.content, 2995) } as WireMessage];
  }
  const cut = messages.map((m) => {
    if (sizeOf(m) <= SUMMARY_MESSAGE_LIMIT) return m;
    const text = typeof m.content === 'string' ? m.content : JSON.stringify(m.content);
    return { ...m, content: cutMiddle(text, 1495) } as WireMessage;
  });
  const [first, ...rest] = cut;
  let budget = SUMMARY_INPUT_LIMIT - sizeOf(first) - ELISION_MARKER.length;
  const taken: WireMessage[] = [];
  for (let i = rest.length - 1; i >= 0; i--) {
    const size = sizeOf(rest[i]);
    if (taken.length >= 2 && size > budget) break;
    taken.unshift(rest[i]);
    budget -= size;
  }
  return [first, { role: 'user', content: ELISION_MARKER }, ...taken];
}
