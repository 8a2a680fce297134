import { describe, expect, it } from 'vitest';
import { COMPACTION_BUDGET, compactionDue, contextTokenEstimate, messageTokenEstimate, usageTotal } from './tokens';
import { zeroUsage, type AgentMessage, type AssistantMessage } from './types';

const usage = (fields: Partial<AssistantMessage['usage']>) => ({ ...zeroUsage(), ...fields });
const user = (content: AgentMessage['content']): AgentMessage => ({ role: 'user', content, timestamp: 0 }) as AgentMessage;
const reply = (text: string, fields: Partial<AssistantMessage> = {}): AssistantMessage => ({
  role: 'assistant',
  content: [{ type: 'text', text }],
  api: 'a',
  provider: 'p',
  model: 'm',
  usage: zeroUsage(),
  stopReason: 'stop',
  timestamp: 0,
  ...fields,
});

describe('token estimates', () => {
  it.each([
    ['totalTokens when set', usage({ totalTokens: 9, input: 1 }), 9],
    ['the parts otherwise', usage({ input: 1, output: 2, cacheRead: 3, cacheWrite: 4 }), 10],
  ])('usageTotal: %s', (_n, u, total) => expect(usageTotal(u)).toBe(total));

  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each([
    ['a text user message', user('abcde'), 2],
    ['text blocks and an image', user([{ type: 'text', text: 'abcd' }, { type: 'image', data: '' }]), Math.ceil(4804 / 4)],
    ['a tool result', { role: 'toolResult', toolCallId: 'c', toolName: 't', content: [{ type: 'text', text: 'x'.repeat(9) }], details: {}, isError: false, timestamp: 0 } as AgentMessage, 3],
    [
      'an assistant with thinking and a call',
      reply('ab', { content: [{ type: 'text', text: 'ab' }, { type: 'thinking', thinking: 'cd' }, { type: 'toolCall', id: 'i', name: 'goal', arguments: { a: 1 } }] }),
      Math.ceil((2 + 2 + 4 + '{"a":1}'.length) / 4),
    ],
    ['a call whose arguments give no JSON', reply('', { content: [{ type: 'toolCall', id: 'i', name: 'g', arguments: undefined as never }] }), Math.ceil((1 + 9) / 4)],
    ['a call whose arguments cannot be serialised', reply('', { content: [{ type: 'toolCall', id: 'i', name: 'g', arguments: cyclic }] }), Math.ceil((1 + 16) / 4)],
    ['another role', { role: 'system', content: 'abc' } as unknown as AgentMessage, 0],
  ])('messageTokenEstimate: %s', (_n, m, tokens) => expect(messageTokenEstimate(m)).toBe(tokens));

  it('without a usable anchor sums ceil(chars / 4) per message', () => {
    const list = [user('abcde'), reply('xyz', { stopReason: 'error', usage: usage({ totalTokens: 500 }) }), reply('q', { usage: usage({}) })];
    expect(contextTokenEstimate(list)).toEqual({ tokens: 2 + 1 + 1, usageTokens: 0, trailingTokens: 4, lastUsageIndex: null });
  });

  it('anchors on the last good usage and adds only what came after it', () => {
    const list = [
      user('a'.repeat(40)),
      reply('r', { usage: usage({ totalTokens: 100 }) }),
      user('b'.repeat(8)),
      reply('s', { stopReason: 'aborted', usage: usage({ totalTokens: 900 }) }),
    ];
    expect(contextTokenEstimate(list)).toEqual({ tokens: 100 + 2 + 1, usageTokens: 100, trailingTokens: 3, lastUsageIndex: 1 });
  });

  it.each([
    [128000 - 16384, false],
    [128000 - 16383, true],
  ])('compactionDue at %i tokens: %s', (tokens, due) => expect(compactionDue(tokens, 128000, COMPACTION_BUDGET)).toBe(due));

  it('never compacts with the budget switched off', () => {
    expect(compactionDue(1e9, 128000, { ...COMPACTION_BUDGET, enabled: false })).toBe(false);
  });
});
