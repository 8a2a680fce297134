import { describe, expect, it } from 'vitest';
import type { AgentMessage } from '../agent/types';
import { LOCAL_CONTEXT_TOKENS, LOCAL_REPLY_RESERVE, localRequestTokens } from '../channels/localTokens';
import { EXTRACTION_INSTRUCTION, extractionInput, KNOWN_HEADING } from '../memory/extract';
import { extractionRequest } from './extractionRequest';

const said = (text: string, extra: Partial<AgentMessage> = {}) => ({ role: 'user', content: text, timestamp: 1, ...extra }) as AgentMessage;
const answered = (text: string) => ({ role: 'assistant', content: [{ type: 'text', text }], stopReason: 'stop', timestamp: 1 }) as unknown as AgentMessage;
const tools = [{ type: 'function' as const, function: { name: 'item', description: '日程', parameters: {} } }];
const ask = (lines: string[]) => extractionInput(lines.join('\n'), ['喜欢爬山']) + '\n\n' + EXTRACTION_INSTRUCTION;
const question = (r: ReturnType<typeof extractionRequest>) => r.request.messages.at(-1)!.content as string;

describe('the memory extraction request', () => {
  const conversation = [said('明天下午三点开会'), answered('记上了。')];
  const input = ask(['用户:明天下午三点开会', 'Mivo:记上了。']);

  it.each<[string, Parameters<typeof extractionRequest>[1], boolean]>([
    ['the cloud route', null, false],
    ['a conversation with a private message', { system: '你是 Mivo', tools, messages: [said('我失眠', { private: true } as never), ...conversation] }, false],
    ['an open local conversation', { system: '你是 Mivo', tools, messages: conversation }, true],
  ])('on %s: after the conversation as the next turn sends it, or alone', (_name, local, follows) => {
    const r = extractionRequest(input, local);
    expect(r.whole).toBe(follows);
    expect(question(r)).toBe(input);
    if (!follows) expect(r.request).toEqual({ messages: [{ role: 'user', content: input }] });
    else
      expect(r.request).toEqual({
        messages: [{ role: 'system', content: '你是 Mivo' }, { role: 'user', content: '明天下午三点开会' }, { role: 'assistant', content: '记上了。' }, { role: 'user', content: input }],
        tools,
      });
  });

  it('beside a conversation that nearly fills the context, the transcript loses its oldest lines, never the rest', () => {
    // A message on the wire holds at most 8000 characters: the conversation is one long message and a short one.
    const room = (n: number) => [said('长'.repeat(7000)), answered('好。'), said('长'.repeat(n - 7000 - 30)), answered('好。')];
    const messages = room(LOCAL_CONTEXT_TOKENS - LOCAL_REPLY_RESERVE - 1500);
    const lines = Array.from({ length: 12 }, (_, i) => `${i % 2 ? 'Mivo' : '用户'}:第 ${i} 句` + '话'.repeat(200));
    const r = extractionRequest(ask(lines), { system: '', tools, messages });
    expect(r.whole).toBe(true);
    const asked = question(r);
    expect(asked.startsWith(lines.find((l) => asked.startsWith(l))!)).toBe(true);
    expect(asked).not.toContain('第 0 句');
    expect(asked).toContain('第 11 句');
    expect(asked).toContain(KNOWN_HEADING + '\n- 喜欢爬山');
    expect(asked.endsWith(EXTRACTION_INSTRUCTION)).toBe(true);
    expect(localRequestTokens(r.request) + LOCAL_REPLY_RESERVE).toBeLessThanOrEqual(LOCAL_CONTEXT_TOKENS);
    // With no room even for the newest line, the extractor is asked with the transcript alone.
    const full = extractionRequest(ask(lines), { system: '', tools, messages: room(LOCAL_CONTEXT_TOKENS - LOCAL_REPLY_RESERVE - 400) });
    expect(full).toEqual({ request: { messages: [{ role: 'user', content: ask(lines) }] }, whole: false });
  });
});
