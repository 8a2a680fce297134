// @vitest-environment node
// The seven tools inside the agent, over the local channel, against the loopback stand-in of the
// local model server: scripted tool calls go through argument checks, the tools write the real
// stores, and every answer goes back in a request the server accepts.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startLlama, type LlamaControl } from '../../../tools/fake-llama/harness';
import type { FakeLlama } from '../../../tools/fake-llama/server.mjs';
import { Agent } from '../agent/agent';
import type { AssistantMessage, ToolResultMessage } from '../agent/types';
import { completeOnce } from '../channels/complete';
import { localChannel } from '../channels/local';
import { LOCAL_CONTEXT_TOKENS } from '../channels/localTokens';
import { routedStreamFn, type TurnState } from '../channels/routed';
import { extractMemories } from '../memory/extract';
import { at, ev, loadTools, td, warmTools } from './testPorts';

let llama: FakeLlama;
let local: LlamaControl;
const net = { fetch: globalThis.fetch };

beforeAll(async () => {
  // The server as the app starts it, with its context.
  ({ llama, control: local } = await startLlama({ ctxSize: LOCAL_CONTEXT_TOKENS }));
  await warmTools();
});
afterAll(async () => {
  await llama.close();
});
beforeEach(async () => {
  await local.control('reset', {});
  // Only the date is pinned: the HTTP stack keeps its real timers.
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-09-05T08:00:00+08:00'));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});

type Kit = Awaited<ReturnType<typeof loadTools>>;

function agentFor(k: Kit) {
  const turn: TurnState = { private: false, turnId: 'turn-1', context: {}, localSystemPrompt: '你是 Mivo', localTurnNote: '' };
  const streamFn = routedStreamFn({
    cloud: null,
    local: localChannel({ baseUrl: llama.base, net }),
    net: { online: () => false },
    quota: { privacyMode: () => false, hasAccount: () => false, exhausted: () => false },
    turn: () => turn,
  });
  const agent = new Agent({ streamFn, initialState: { tools: k.tools }, transformContext: (m) => m });
  return {
    agent,
    async say(text: string) {
      k.state.turn = text;
      await agent.prompt(text);
    },
    results: () => agent.state.messages.filter((m): m is ToolResultMessage => m.role === 'toolResult'),
    last: () => agent.state.messages.at(-1) as AssistantMessage,
  };
}

const call = (id: string, name: string, args: Record<string, unknown>) => ({ id, name, arguments: args });
const textOf = (r: ToolResultMessage) => r.content.map((b) => (b as { text: string }).text).join('\n');

// Each test loads the stores afresh and talks HTTP: on a busy machine that takes a while.
describe('the tools through the agent against the local model server', () => {
  it('an event and a to-do in one answer: both written, the unsaid due time dropped, and the results accepted by the server', async () => {
    const k = await loadTools();
    const a = agentFor(k);
    await local.script(
      {
        text: '好的',
        toolCalls: [
          call('c1', 'item', { action: 'create', kind: 'event', title: '周会', startAt: '2026-09-06T15:00:00+08:00', endAt: '2026-09-06T16:00:00+08:00', location: '会议室' }),
          call('c2', 'item', { action: 'create', kind: 'todo', title: '交报告', dueAt: '2026-09-06T18:00:00+08:00' }),
        ],
      },
      { text: '都记下了。' },
    );
    await a.say('明天下午三点在会议室开周会;记一下交报告');
    expect(a.last().content).toEqual([{ type: 'text', text: '都记下了。' }]);
    expect(k.schedule().events).toEqual([expect.objectContaining({ title: '周会', location: '会议室', startAt: at('2026-09-06T15:00:00') })]);
    expect(k.schedule().todos).toEqual([expect.not.objectContaining({ dueAt: expect.anything() })]);
    const [event, todo] = a.results();
    expect(event.details).toMatchObject({ display: { kind: 'event', action: 'create', title: '周会', place: '会议室' } });
    expect(textOf(todo)).toContain('dueAt 没有采用');
    const requests = await local.requests();
    expect(requests.map((r) => r.status)).toEqual([200, 200]);
    const sent = requests[1].body.messages;
    expect(sent.map((m: { role: string }) => m.role)).toEqual(['system', 'user', 'assistant', 'tool', 'tool']);
    expect(sent[3]).toMatchObject({ tool_call_id: 'c1', content: '已创建日程「周会」' });
    expect(requests[0].body.tools.map((t: { function: { name: string } }) => t.function.name)).toEqual(['item', 'slot', 'reminder', 'memory', 'goal', 'ask', 'focus']);
  });

  it('a protocol error and a schema refusal touch nothing; the model reads why and its second try lands', async () => {
    const k = await loadTools({ schedule: { events: [ev('e1', at('2026-09-06T08:00:00'), { title: '晨跑', endAt: at('2026-09-06T08:30:00') })], todos: [td('t1', { title: '写周报' })] } });
    const a = agentFor(k);
    await local.script(
      {
        toolCalls: [
          call('c1', 'item', { action: 'update', kind: 'event', startAt: '2026-09-06T09:00:00+08:00' }),
          call('c2', 'slot', { action: 'create', todoId: 't1', startAt: '2026-09-05T10:00:00+08:00', endAt: '2026-09-05T11:00:00+08:00', note: '专心写' }),
        ],
      },
      {
        toolCalls: [
          call('c3', 'item', { action: 'update', kind: 'event', id: 'e1', startAt: '2026-09-06T09:00:00+08:00' }),
          call('c4', 'slot', { action: 'create', todoId: 't1', startAt: '2026-09-05T10:00:00+08:00', endAt: '2026-09-05T11:00:00+08:00' }),
        ],
      },
      { text: '改好了,也给写周报留了一小时。' },
    );
    await a.say('晨跑改到九点,今天十点到十一点写周报');
    const [bad, refused, fixed, slot] = a.results();
    expect(bad.details).toMatchObject({ error: true, protocol: true });
    expect(textOf(bad)).toBe('缺少 id,无法定位要修改的条目');
    expect(refused.isError).toBe(true);
    expect(textOf(refused)).toContain('note');
    expect(fixed.details).toMatchObject({ display: { changes: [{ field: '时间', from: '09-06 08:00 – 08:30', to: '09-06 09:00 – 09:30' }] } });
    expect(slot.details).toMatchObject({ display: { kind: 'slot', title: '写周报', time: '09-05 10:00 – 11:00' } });
    expect(k.schedule().events[0]).toMatchObject({ startAt: at('2026-09-06T09:00:00'), endAt: at('2026-09-06T09:30:00') });
    expect(k.schedule().slots).toEqual([expect.objectContaining({ todoId: 't1', by: 'agent' })]);
    expect((await local.requests()).map((r) => r.status)).toEqual([200, 200, 200]);
  });

  it('memory add waits for the card; the ask tool returns the pick; goals and focus answer read-only', async () => {
    const k = await loadTools({
      ask: () => ({ answered: true, picked: ['延到明天'] }),
      goals: { goals: [{ id: 'g1', title: '跑半马', targetAt: '2026-12-01', createdAt: '2026-08-01T00:00:00.000Z' }], goalTrash: [], habits: [], habitTrash: [] },
    });
    const a = agentFor(k);
    await local.script(
      {
        toolCalls: [
          call('c1', 'memory', { action: 'add', content: '对花生过敏' }),
          call('c2', 'ask', { question: '这条过期了,怎么办?', options: [{ label: '延到明天' }, { label: '直接完成' }] }),
          call('c3', 'goal', { action: 'query', kind: 'goal' }),
          call('c4', 'focus', { action: 'query', range: 'today', asked: true }),
        ],
      },
      { text: '记住了。' },
    );
    await a.say('记住我对花生过敏');
    const texts = a.results().map(textOf);
    expect(texts).toEqual([
      '已记住:对花生过敏',
      '用户选择了:延到明天',
      '[id=g1] 跑半马',
      '还没有专注记录 —— 这本账上第一个数字,要从专注页按一次「开始」才会有。',
    ]);
    expect(k.confirms).toEqual([{ kind: 'memory', title: '对花生过敏' }]);
    expect(k.M.MemoryStore.get().facts.map((f) => f.text)).toEqual(['对花生过敏']);
    expect((await local.requests()).map((r) => r.status)).toEqual([200, 200]);
  });

  it('extraction after the turn asks the server once and writes the observed facts', async () => {
    const k = await loadTools({ memories: [{ id: 'm1', text: '叫我小王', createdAt: '2026-08-01T00:00:00.000Z' }] });
    const a = agentFor(k);
    await local.script({ text: '好的,朵朵三年级了呀。' }, { text: '- 女儿叫朵朵\n- 叫我小王\n无' });
    await a.say('我女儿叫朵朵,今年上三年级了');
    const channel = localChannel({ baseUrl: llama.base, net });
    const ids = await extractMemories({
      messages: a.agent.state.messages,
      known: k.M.MemoryStore.get().facts.map((f) => f.text),
      complete: (input) => completeOnce(channel, { messages: [{ role: 'user', content: input }] }, { task: 'T4_MEMORY', turnId: 'x' }, () => {}),
      ports: k.ports,
    });
    expect(ids).toHaveLength(1);
    expect(k.M.MemoryStore.get().facts[0]).toMatchObject({ text: '女儿叫朵朵', source: { kind: 'observed' } });
    const requests = await local.requests();
    expect(requests).toHaveLength(2);
    expect(requests[1].body.messages).toHaveLength(1);
    expect(requests[1].body.messages[0].content).toContain('用户:我女儿叫朵朵,今年上三年级了\nMivo:好的,朵朵三年级了呀。\n\n# 你记得的事(不要重复抽取)\n- 叫我小王');
  });
});
