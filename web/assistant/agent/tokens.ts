// Token estimates of a message list, on which history compaction decides. The model's own usage
// report of the last good answer is the anchor; what came after it is estimated at 4 characters
// a token.
import type { AgentMessage, UsageRecord } from './types';

export interface CompactionBudget {
  enabled: boolean;
  reserveTokens: number;
  keepRecentTokens: number;
}

export const COMPACTION_BUDGET: Readonly<CompactionBudget> = Object.freeze({
  enabled: true,
  reserveTokens: 16384,
  keepRecentTokens: 20000,
});

/** An image is counted as this many characters. */
export const IMAGE_CHARS = 4800;

export function usageTotal(usage: UsageRecord): number {
  if (usage.totalTokens !== 0) return usage.totalTokens;
  return usage.input + usage.output + usage.cacheRead + usage.cacheWrite;
}

function jsonLength(value: unknown): number {
  try {
    const text = JSON.stringify(value);
    return (text === undefined ? 'undefined' : text).length;
  } catch {
    return '[unserializable]'.length;
  }
}

function blocksChars(content: unknown): number {
  if (typeof content === 'string') return content.length;
  if (!Array.isArray(content)) return 0;
  let chars = 0;
  for (const block of content) {
    if (block?.type === 'text' && typeof block.text === 'string') chars += block.text.length;
    else if (block?.type === 'image') chars += IMAGE_CHARS;
  }
  return chars;
}

export function messageTokenEstimate(message: AgentMessage): number {
  let chars = 0;
  switch (message.role) {
    case 'user':
    case 'toolResult':
      chars = blocksChars(message.content);
      break;
    case 'assistant':
      for (const block of message.content) {
        if (block.type === 'text') chars += block.text.length;
        else if (block.type === 'thinking') chars += block.thinking.length;
        else if (block.type === 'toolCall') chars += block.name.length + jsonLength(block.arguments);
      }
      break;
    default:
      return 0;
  }
  return Math.ceil(chars / 4);
}

export interface ContextTokenEstimate {
  tokens: number;
  usageTokens: number;
  trailingTokens: number;
  /** The index of the message whose usage anchors the estimate, or null. */
  lastUsageIndex: number | null;
}

export function contextTokenEstimate(messages: readonly AgentMessage[]): ContextTokenEstimate {
  let anchor = -1;
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (m.role !== 'assistant' || !m.usage) continue;
    if (m.stopReason === 'aborted' || m.stopReason === 'error') continue;
    if (usageTotal(m.usage) > 0) {
      anchor = i;
      break;
    }
  }
  let trailing = 0;
  for (let i = anchor + 1; i < messages.length; i++) trailing += messageTokenEstimate(messages[i]);
  if (anchor < 0) return { tokens: trailing, usageTokens: 0, trailingTokens: trailing, lastUsageIndex: null };
  const usageTokens = usageTotal((messages[anchor] as { usage: UsageRecord }).usage);
  return { tokens: usageTokens + trailing, usageTokens, trailingTokens: trailing, lastUsageIndex: anchor };
}

export function compactionDue(tokens: number, contextWindow: number, budget: CompactionBudget = COMPACTION_BUDGET): boolean {
  return budget.enabled && tokens > contextWindow - budget.reserveTokens;
}
