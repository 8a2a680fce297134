import { describe, expect, it } from 'vitest';
import { conservativeTokens as fakeCount, requestTokens as fakeRequestTokens } from '../../../tools/fake-llama/server.mjs';
import { conservativeTokens, localRequestTokens, wireMessageTokens } from './localTokens';
import type { ToolSpec, WireMessage } from './types';

describe('the local route’s conservative token count', () => {
  it.each([
    ['nothing', '', 0],
    ['three letters', 'abc', 1],
    ['four letters', 'abcd', 2],
    ['Chinese, a token each', '明天下午开会', 6],
    ['full-width punctuation and emoji count as characters outside ASCII', '好,🙂', 3],
    ['a mix', '{"title":"周会"}', 2 + 12 / 3],
  ])('%s', (_n, text, tokens) => {
    expect(conservativeTokens(text)).toBe(tokens);
    expect(fakeCount(text)).toBe(tokens);
  });

  it('counts a request as the stand-in server does: tools, texts, tool calls and each message’s markers', () => {
    const tools: ToolSpec[] = [{ type: 'function', function: { name: 'item', description: '日程与待办', parameters: { type: 'object', properties: {} } } }];
    const messages: WireMessage[] = [
      { role: 'system', content: '你是 Mivo' },
      { role: 'user', content: '记一下周五开会' },
      { role: 'assistant', content: null, tool_calls: [{ id: 'c1', type: 'function', function: { name: 'item', arguments: '{"title":"开会"}' } }] },
      { role: 'tool', tool_call_id: 'c1', content: '记下了' },
      { role: 'assistant', content: '好的' },
    ];
    expect(wireMessageTokens(messages[1])).toBe(6 + 7);
    const tokens = localRequestTokens({ messages, tools });
    expect(tokens).toBe(conservativeTokens(JSON.stringify(tools)) + messages.reduce((n, m) => n + wireMessageTokens(m), 0));
    expect(fakeRequestTokens({ messages, tools })).toBe(tokens);
    expect(localRequestTokens({ messages: [] })).toBe(0);
  });
});
