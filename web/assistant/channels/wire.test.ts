import { afterEach, describe, expect, it, vi } from 'vitest';
import { NOT_RUN_TEXT } from '../agent/batch';
import { zeroUsage, type AgentMessage, type AssistantMessage } from '../agent/types';
import type { WireMessage } from './types';
import { boundWireHistory, capSummaryInput, ELISION_MARKER, toWireMessages, TRUNCATION_SUFFIX } from './wire';

afterEach(() => vi.restoreAllMocks());

const user = (content: AgentMessage['content'] | string): AgentMessage => ({ role: 'user', content, timestamp: 0 }) as AgentMessage;
const assistant = (content: AssistantMessage['content'], extra: Partial<AssistantMessage> = {}): AssistantMessage => ({
  role: 'assistant',
  content,
  api: 'a',
  provider: 'p',
  model: 'm',
  usage: zeroUsage(),
  stopReason: 'stop',
  timestamp: 0,
  ...extra,
});
const result = (id: string, text: string): AgentMessage => ({ role: 'toolResult', toolCallId: id, toolName: 't', content: [{ type: 'text', text }], details: {}, isError: false, timestamp: 0 });
const tc = (id: string, args: unknown = { a: 1 }) => ({ type: 'toolCall' as const, id, name: 'goal', arguments: args as Record<string, unknown> });

const wUser = (content: string): WireMessage => ({ role: 'user', content });
const wCall = (id: string, args = '{}') => ({ id, type: 'function' as const, function: { name: 'g', arguments: args } });
const wAssistant = (ids: string[], content: string | null = null, args?: string): WireMessage => ({ role: 'assistant', content, tool_calls: ids.map((id) => wCall(id, args)) });
const wTool = (id: string): WireMessage => ({ role: 'tool', tool_call_id: id, content: 'r' });

describe('toWireMessages', () => {
  it('converts each role in order and drops others', () => {
    const wire = toWireMessages([
      user('plain'),
      user([
        { type: 'text', text: 'a' },
        { type: 'image', data: '' },
        { type: 'text', text: 'b' },
      ]),
      assistant([{ type: 'text', text: '好' }, { type: 'thinking', thinking: 'hmm' }, tc('c1'), { type: 'toolCall', id: 'c2', name: 'goal', arguments: undefined as never }]),
      result('c1', 'r1'),
      result('c2', 'r2'),
      { role: 'system', content: 'x' } as unknown as AgentMessage,
      assistant([{ type: 'text', text: 'end' }]),
    ]);
    expect(wire).toEqual([
      { role: 'user', content: 'plain' },
      { role: 'user', content: 'ab' },
      {
        role: 'assistant',
        content: '好',
        tool_calls: [
          { id: 'c1', type: 'function', function: { name: 'goal', arguments: '{"a":1}' } },
          { id: 'c2', type: 'function', function: { name: 'goal', arguments: '{}' } },
        ],
      },
      { role: 'tool', tool_call_id: 'c1', content: 'r1' },
      { role: 'tool', tool_call_id: 'c2', content: 'r2' },
      { role: 'assistant', content: 'end' },
    ]);
  });

  it('a call-only assistant message has null content', () => {
    expect(toWireMessages([user('x'), assistant([tc('c1')]), result('c1', 'r')])[1]).toMatchObject({ role: 'assistant', content: null });
  });

  it('never sends an assistant message with neither text nor calls (a failed or stopped answer)', () => {
    const wire = toWireMessages([user('a'), assistant([{ type: 'text', text: '' }], { stopReason: 'error', errorMessage: 'HTTP_500' }), user('b')]);
    expect(wire).toEqual([wUser('a'), wUser('b')]);
  });

  it('answers a call left without a result (an answer cut mid-call) with the "not run" result', () => {
    const wire = toWireMessages([user('a'), assistant([tc('c1'), tc('c2')], { stopReason: 'aborted' }), result('c1', 'done'), user('b')]);
    expect(wire.slice(1, 4)).toEqual([
      expect.objectContaining({ role: 'assistant' }),
      { role: 'tool', tool_call_id: 'c1', content: 'done' },
      { role: 'tool', tool_call_id: 'c2', content: NOT_RUN_TEXT },
    ]);
  });

  it('warns once with the counts when something was cut', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const calls = Array.from({ length: 40 }, (_, i) => tc(`c${i}`));
    toWireMessages([user('x'.repeat(9000)), assistant(calls), ...calls.map((c) => result(c.id, 'r')), user('y')]);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe(
      '[agent] 历史里有越界的内容,发出去之前裁掉 8 个调用(超条数)+ 0 个调用(参数超长)、8 条孤儿结果(上限 32)、截短 1 条正文(上限 8000 字符)、从最前面裁掉 0 条(整份上限 120 条)',
    );
    warn.mockClear();
    toWireMessages([user('short')]);
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('boundWireHistory', () => {
  it('keeps the first 32 of 40 calls and removes the results of the other 8', () => {
    const ids = Array.from({ length: 40 }, (_, i) => `c${i}`);
    const input = [wUser('go'), wAssistant(ids), ...ids.map(wTool)];
    const out = boundWireHistory(input, 32, 8000, 120);
    const kept = out.messages[1] as Extract<WireMessage, { role: 'assistant' }>;
    expect(kept.tool_calls!.map((c) => c.id)).toEqual(ids.slice(0, 32));
    expect(out.messages.filter((m) => m.role === 'tool').map((m) => (m as { tool_call_id: string }).tool_call_id)).toEqual(ids.slice(0, 32));
    expect(out).toMatchObject({ droppedCalls: 8, droppedResults: 8, droppedOversizeArgs: 0, truncated: 0, droppedOldest: 0 });
    expect((input[1] as { tool_calls: unknown[] }).tool_calls).toHaveLength(40); // the original is untouched
  });

  it('removes a call whose arguments are over 8000 characters, and its result', () => {
    const big = JSON.stringify({ note: 'x'.repeat(8000) });
    const out = boundWireHistory([wUser('a'), { role: 'assistant', content: null, tool_calls: [wCall('big', big), wCall('ok')] }, wTool('big'), wTool('ok')]);
    expect(out.messages.map((m) => (m.role === 'tool' ? m.tool_call_id : m.role))).toEqual(['user', 'assistant', 'ok']);
    expect(out).toMatchObject({ droppedOversizeArgs: 1, droppedCalls: 0, droppedResults: 1 });
  });

  it('a last user message of 9000 characters goes unchanged; earlier it is cut to 7987 plus the suffix', () => {
    const long = 'x'.repeat(9000);
    expect(boundWireHistory([wUser('a'), wUser(long)]).messages[1]).toEqual(wUser(long));
    const earlier = boundWireHistory([wUser(long), wUser('a')]);
    expect(earlier.messages[0].content).toBe('x'.repeat(7987) + TRUNCATION_SUFFIX);
    expect((earlier.messages[0].content as string).length).toBe(8000);
    expect(earlier.truncated).toBe(1);
    // A long tool result is cut too.
    expect(boundWireHistory([{ role: 'tool', tool_call_id: 'c', content: long }, wUser('a')]).truncated).toBe(1);
  });

  it('keeps the newest 120 of 130 messages and removes a result whose call was cut', () => {
    const filler = Array.from({ length: 128 }, (_, i) => wUser(`m${i}`));
    // 130 in all: the call sits at index 9 (cut), its result at index 10 (kept but orphaned).
    const input = [...filler.slice(0, 9), wAssistant(['old']), wTool('old'), ...filler.slice(9)];
    expect(input).toHaveLength(130);
    const out = boundWireHistory(input);
    expect(out.droppedOldest).toBe(10);
    expect(out.droppedResults).toBe(1);
    expect(out.messages).toHaveLength(119);
    expect(out.messages.some((m) => m.role === 'tool')).toBe(false);
    expect(out.messages.at(-1)).toEqual(input.at(-1));
  });

  it('calls numbered per answer (call_0 in every turn): an oversize call takes only its own result', () => {
    const big = '{"t":"' + 'y'.repeat(8001) + '"}';
    const input = [wUser('a'), wAssistant(['call_0'], null, big), wTool('call_0'), wUser('b'), wAssistant(['call_0']), wTool('call_0'), wUser('c')];
    const out = boundWireHistory(input);
    expect(out.droppedOversizeArgs).toBe(1);
    expect(out.droppedResults).toBe(1);
    expect(out.messages).toEqual([wUser('a'), { role: 'assistant', content: null, tool_calls: [] }, wUser('b'), input[4], input[5], wUser('c')]);
  });

  it('after the oldest are cut, a result is kept only under its own call, not under a later one with the same id', () => {
    const filler = Array.from({ length: 126 }, (_, i) => wUser(`m${i}`));
    // The call at index 9 is cut; its result at index 10 stays in the newest 120 but answers nothing there.
    const input = [...filler.slice(0, 9), wAssistant(['call_0']), wTool('call_0'), ...filler.slice(9), wAssistant(['call_0']), wTool('call_0')];
    expect(input).toHaveLength(130);
    const out = boundWireHistory(input);
    expect(out.droppedResults).toBe(1);
    expect(out.messages.filter((m) => m.role === 'tool')).toEqual([wTool('call_0')]);
    expect(out.messages.at(-1)).toEqual(input.at(-1));
  });

  it('every call that is sent has its result, also when another turn reused its id', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const big = { t: 'y'.repeat(8001) };
    const wire = toWireMessages([
      user('a'),
      assistant([tc('call_0', big)]),
      result('call_0', 'r1'),
      user('b'),
      assistant([tc('call_0')]),
      result('call_0', 'r2'),
      user('c'),
    ]);
    for (const [i, m] of wire.entries()) {
      if (m.role !== 'assistant') continue;
      for (const call of m.tool_calls ?? []) expect(wire.slice(i + 1).find((n) => n.role !== 'tool' || n.tool_call_id === call.id)).toMatchObject({ role: 'tool', tool_call_id: call.id });
    }
    expect(wire.filter((m) => m.role === 'tool').map((m) => m.content)).toEqual(['r2']);
  });

  it('a message whose calls all went is then sent without an empty list (and dropped when it had no text)', () => {
    const big = 'y'.repeat(8001);
    const wire = toWireMessages([
      user('a'),
      assistant([{ type: 'toolCall', id: 'c1', name: 'goal', arguments: { t: big } }]),
      result('c1', 'r'),
      assistant([{ type: 'text', text: '还有' }, { type: 'toolCall', id: 'c2', name: 'goal', arguments: { t: big } }]),
      result('c2', 'r'),
      user('b'),
    ]);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(wire).toEqual([wUser('a'), { role: 'assistant', content: '还有' }, wUser('b')]);
  });
});

describe('capSummaryInput', () => {
  const msgs = (...sizes: number[]) => sizes.map((n, i) => wUser(String.fromCharCode(97 + i).repeat(n)));

  it('three messages of 2000 go unchanged (6000 is not over the limit)', () => {
    const input = msgs(2000, 2000, 2000);
    expect(capSummaryInput(input)).toEqual(input);
  });

  it('three of 2500: the first, the marker, then the other two', () => {
    const input = msgs(2500, 2500, 2500);
    expect(capSummaryInput(input)).toEqual([input[0], wUser(ELISION_MARKER), input[1], input[2]]);
  });

  it('a single long text is cut in the middle to 2995 + marker + 2995', () => {
    const only = wUser('a'.repeat(3000) + 'b'.repeat(4000));
    const [cut] = capSummaryInput([only]);
    expect(cut.content).toBe('a'.repeat(2995) + ELISION_MARKER + 'b'.repeat(2995));
  });

  it('messages over 3000 are cut to 1495 + marker + 1495, the newest two always taken, the walk stops at the first misfit', () => {
    const input = [wUser('f'.repeat(100)), ...msgs(3000, 2000, 1000, 5000, 4000).slice(0)];
    const out = capSummaryInput(input);
    // Budget 6000 - 100 - 10 = 5890: 4000→3000 (cut), 5000→3000 (cut) are the newest two (5890-6000<0),
    // then 1000 no longer fits: the walk stops there.
    expect(out.map((m) => (m.content as string).length)).toEqual([100, ELISION_MARKER.length, 3000, 3000]);
    expect((out[2].content as string).startsWith('d'.repeat(1495) + ELISION_MARKER)).toBe(true);
  });

  it('counts a non-text content by its JSON text and cuts it as that text', () => {
    const parts = { role: 'user', content: [{ type: 'text', text: 'z'.repeat(4000) }] } as unknown as WireMessage;
    const out = capSummaryInput([wUser('a'), parts, wUser('q'.repeat(3500))]);
    expect(out[0]).toEqual(wUser('a'));
    expect(typeof out[2].content).toBe('string');
    expect((out[2].content as string).startsWith('[{"type":"text","text":"zzz')).toBe(true);
    expect(out.slice(2).map((m) => (m.content as string).length)).toEqual([3000, 3000]);
  });
});
