// @vitest-environment node
// The channels and the agent against the loopback stand-ins of the cloud gateway and the local
// model server: real HTTP, real streams.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { Client } from '../../../tools/fake-cloud/harness';
import { start as startCloud, type FakeCloud } from '../../../tools/fake-cloud/server.mjs';
import { startLlama, type LlamaControl } from '../../../tools/fake-llama/harness';
import type { FakeLlama } from '../../../tools/fake-llama/server.mjs';
import { Agent } from '../agent/agent';
import { NOT_RUN_TEXT } from '../agent/batch';
import type { AssistantEventStream } from '../agent/stream';
import { recordingTool } from '../agent/testKit';
import type { AgentMessage, AssistantMessage, ToolResultMessage } from '../agent/types';
import { cloudChannel } from './cloud';
import { localChannel } from './local';
import { LOCAL_CONTEXT_TOKENS, LOCAL_REPLY_RESERVE } from './localTokens';
import { routedStreamFn, type TurnState } from './routed';
import type { ChannelOptions, ChannelRequest, ModelChannel } from './types';

let cloud: FakeCloud;
let client: Client;
let llama: FakeLlama;
let local: LlamaControl;
let token: string | null = null;
let refreshToken = '';

beforeAll(async () => {
  cloud = await startCloud();
  client = new Client(cloud);
  ({ llama, control: local } = await startLlama({ ctxSize: LOCAL_CONTEXT_TOKENS }));
});
afterAll(async () => {
  await cloud.close();
  await llama.close();
});
beforeEach(async () => {
  await client.control('reset', {});
  await local.control('reset', {});
  const login = await client.login('13812345678');
  token = login.accessToken;
  refreshToken = login.refreshToken;
});

const net = { fetch: globalThis.fetch };
/** The account client's refresh, as the app does it: a new access token from the refresh token. */
const refresh = async () => {
  const res = await client.call('/v1/auth/refresh', { body: { refreshToken } });
  if (res.status !== 200) return false;
  token = res.body.accessToken;
  return true;
};
const opts = (extra: Partial<ChannelOptions> = {}): ChannelOptions => ({ task: 'T1_COMPANION', turnId: 'turn-9', ...extra });
const ask = (text: string): ChannelRequest => ({ messages: [{ role: 'user', content: text }] });

async function outcome(stream: AssistantEventStream) {
  let text = '';
  for await (const e of stream) if (e.type === 'text_delta') text += e.delta;
  return { text, final: await stream.result() };
}
const chatLog = async () => (await client.control('log?path=/v1/ai/chat')).requests as Array<{ headers: Record<string, string>; body: any; status: number }>;

describe('cloud channel', () => {
  const channel = (extra: Partial<Parameters<typeof cloudChannel>[0]> = {}) => cloudChannel({ baseUrl: `${cloud.base}/`, token: () => token, refresh, net, ...extra });

  it('sends the gateway headers and body and streams the answer with its usage', async () => {
    const { text, final } = await outcome(channel().stream({ ...ask('明天开会'), context: { tz: 'Asia/Shanghai' }, tools: [] }, opts()));
    expect(text).toBe('收到:明天开会');
    expect(final).toMatchObject({ stopReason: 'stop', model: 'mivo-chat' });
    expect(final.usage.totalTokens).toBeGreaterThan(0);
    const [entry] = await chatLog();
    expect(entry.headers).toMatchObject({ 'content-type': 'application/json', authorization: 'Bearer [redacted]', 'x-mivo-task': 'T1_COMPANION', 'x-mivo-turn': 'turn-9' });
    expect(entry.headers['x-request-id']).toMatch(/^[0-9a-f-]{36}$/);
    expect(entry.body).toEqual({ model: 'mivo-chat', messages: [{ role: 'user', content: '明天开会' }], context: { tz: 'Asia/Shanghai' } });
  });

  it('uses the given alias and sends tools when there are some', async () => {
    const tools = [{ type: 'function' as const, function: { name: 'goal', description: 'd', parameters: { type: 'object' } } }];
    const { final } = await outcome(channel().stream({ ...ask('x'), tools }, opts({ task: 'T4_MEMORY', alias: 'mivo-lite' })));
    expect(final.model).toBe('mivo-lite');
    const [entry] = await chatLog();
    expect(entry.body).toMatchObject({ model: 'mivo-lite', tools });
    expect(entry.headers['x-mivo-task']).toBe('T4_MEMORY');
  });

  it('an expired token: 401, one refresh, one retry with the new token and a new request id', async () => {
    await client.control('tokens', {});
    const { text, final } = await outcome(channel().stream(ask('续上'), opts()));
    expect([text, final.stopReason]).toEqual(['收到:续上', 'stop']);
    const log = await chatLog();
    expect(log.map((e) => e.status)).toEqual([401, 200]);
    expect(log[0].headers['x-request-id']).not.toBe(log[1].headers['x-request-id']);
    expect(log[1].headers['x-mivo-turn']).toBe('turn-9');
  });

  it.each([
    ['a refresh that fails', async () => false, 1],
    ['a refresh that rejects', async () => Promise.reject(new Error('keyring locked')), 1],
    ['no refresh at all', undefined, 1],
    ['a refresh that does not help (a second 401 is reported as it comes)', async () => true, 2],
  ])('%s: the 401 is the answer', async (_n, refreshFn, requests) => {
    await client.control('tokens', {});
    const { final } = await outcome(channel({ refresh: refreshFn }).stream(ask('x'), opts()));
    expect(final.stopReason).toBe('error');
    expect(final.errorMessage).toMatch(/^AUTH_EXPIRED: /);
    expect(await chatLog()).toHaveLength(requests);
  });

  it('a gateway refusal with code and reason', async () => {
    await client.control('chat', { replies: [{ status: 429, body: { code: 'RATE_LIMITED', reason: 'turn_calls', message: '本轮调用太多' } }] });
    const { final } = await outcome(channel().stream(ask('x'), opts()));
    expect(final.errorMessage).toBe('RATE_LIMITED/turn_calls: 本轮调用太多');
  });

  it('a gateway that does not answer in time: GATEWAY_TIMEOUT', async () => {
    await client.control('faults', { path: '/v1/ai/chat', delayMs: 3000 });
    const { final } = await outcome(channel({ timeouts: { responseMs: 150, idleMs: 5000 } }).stream(ask('x'), opts()));
    expect(final).toMatchObject({ stopReason: 'error' });
    expect(final.errorMessage).toMatch(/^GATEWAY_TIMEOUT: /);
  });

  it('an unreachable gateway: GATEWAY_UNAVAILABLE with the failure message', async () => {
    const gone = await startCloud();
    const base = gone.base;
    await gone.close();
    const { final } = await outcome(cloudChannel({ baseUrl: base, token: () => token, net }).stream(ask('x'), opts()));
    expect(final.stopReason).toBe('error');
    expect(final.errorMessage).toMatch(/^GATEWAY_UNAVAILABLE: .+/);
  });

  it('a stop before the answer is reported as a gateway failure; a stop while reading as "aborted"', async () => {
    const before = new AbortController();
    before.abort();
    expect((await outcome(channel().stream(ask('x'), opts({ signal: before.signal })))).final).toMatchObject({ stopReason: 'error', errorMessage: expect.stringMatching(/^GATEWAY_UNAVAILABLE: /) });

    await client.control('chat', { replies: [{ text: 'abcdefghijklmnop', chunkSize: 1, chunkDelayMs: 200 }] });
    const during = new AbortController();
    const stream = channel().stream(ask('x'), opts({ signal: during.signal }));
    let text = '';
    for await (const e of stream) {
      if (e.type === 'text_delta') {
        text += e.delta;
        during.abort();
      }
    }
    const final = await stream.result();
    expect(final.stopReason).toBe('aborted');
    expect(text.length).toBeLessThan(16);
  });
});

describe('local channel', () => {
  const channel = (timeouts?: { responseMs: number; idleMs: number }) => localChannel({ baseUrl: llama.base, net, timeouts });

  it('sends the local body with no authorization, asking to keep the prompt cache, and streams the answer with its usage', async () => {
    const { text, final } = await outcome(channel().stream({ ...ask('你好'), context: { ignored: true } }, opts()));
    expect(text).toBe('收到:你好');
    expect(final).toMatchObject({ model: 'local', stopReason: 'stop' });
    expect(final.usage.input).toBeGreaterThan(0);
    const [entry] = await local.requests();
    expect(entry.body).toEqual({ model: 'local', messages: [{ role: 'user', content: '你好' }], max_tokens: LOCAL_REPLY_RESERVE, stream: true, stream_options: { include_usage: true }, cache_prompt: true });
    expect(entry.headers.authorization).toBeUndefined();
  });

  it.each([
    ['a server error', { status: 500 }, { stopReason: 'error', errorMessage: 'server_error: scripted failure' }, ''],
    ['a cut stream', { text: 'abcdef', chunkSize: 1, cutAfter: 3 }, { stopReason: 'error', errorMessage: expect.stringMatching(/^STREAM_INTERRUPTED: /) }, 'ab'],
    ['a malformed chunk among good ones', { text: 'abc', chunkSize: 1, malformedAt: 2 }, { stopReason: 'stop' }, 'abc'],
    ['an error in the stream', { text: 'ab', error: { message: 'out of memory' } }, { stopReason: 'error', errorMessage: 'out of memory' }, 'ab'],
  ])('%s', async (_n, reply, expected, text) => {
    await local.script(reply);
    const result = await outcome(channel().stream(ask('x'), opts()));
    expect(result.final).toMatchObject(expected);
    expect(result.text).toBe(text);
  });

  it('carries the key of the server\'s start on every request, read anew each time', async () => {
    await local.control('config', { apiKey: 'first-key' });
    try {
      let key: string | null = 'first-key';
      const keyed = localChannel({ baseUrl: llama.base, net, apiKey: () => key });
      expect((await outcome(keyed.stream(ask('一'), opts()))).text).toBe('收到:一');
      key = 'stale-key';
      expect((await outcome(keyed.stream(ask('二'), opts()))).final.stopReason).toBe('error');
      expect((await outcome(channel().stream(ask('三'), opts()))).final.stopReason).toBe('error');
      const sent = await local.requests();
      expect(sent.map((r) => r.status)).toEqual([200, 401, 401]);
      expect(sent.map((r) => r.headers.authorization === undefined)).toEqual([false, false, true]);
    } finally {
      await local.control('config', { apiKey: null });
    }
  });

  it('a first token slower than the idle limit: GATEWAY_TIMEOUT', async () => {
    await local.script({ text: 'late', firstTokenDelayMs: 5000 });
    const { final } = await outcome(channel({ responseMs: 5000, idleMs: 150 }).stream(ask('x'), opts()));
    expect(final.stopReason).toBe('error');
    expect(final.errorMessage).toMatch(/^GATEWAY_TIMEOUT: /);
  });
});

describe('the agent over the routed channels', () => {
  type Turn = Partial<TurnState>;
  let turnState: TurnState;
  const routes: Array<[string, string | null]> = [];
  function agentOn(opts: { cloud?: ModelChannel | null; local?: ModelChannel | null; online?: boolean; tools?: ReturnType<typeof recordingTool>[] }) {
    routes.length = 0;
    const streamFn = routedStreamFn({
      cloud: opts.cloud ?? null,
      local: opts.local ?? null,
      net: { online: () => opts.online ?? true },
      quota: { privacyMode: () => false, hasAccount: () => true, exhausted: () => false },
      turn: () => turnState,
      onRoute: (reason, kind) => void routes.push([reason, kind]),
    });
    return new Agent({ streamFn, initialState: { tools: opts.tools ?? [] }, transformContext: (m) => m });
  }
  const begin = (t: Turn = {}) => (turnState = { private: false, turnId: crypto.randomUUID(), context: { now: 'now' }, localSystemPrompt: '你是米沃', localTurnNote: '', ...t });
  const last = (agent: Agent) => agent.state.messages.at(-1) as AssistantMessage;
  const textOf = (m: AgentMessage) => (m.role === 'assistant' ? m.content.filter((b) => b.type === 'text').map((b) => (b as { text: string }).text).join('') : '');

  it('local: a tool call runs and its result goes back in a request the server accepts', async () => {
    const goal = recordingTool('goal', { parameters: { type: 'object', properties: { n: { type: 'integer' } } } });
    const agent = agentOn({ local: localChannel({ baseUrl: llama.base, net }), online: false, tools: [goal] });
    await local.script({ text: '我看看', toolCalls: [{ id: 'g1', name: 'goal', arguments: { n: '2' } }] }, { text: '好了' });
    begin();
    await agent.prompt('建个目标');
    expect(goal.seen).toEqual([{ id: 'g1', args: { n: 2 } }]);
    expect(textOf(last(agent))).toBe('好了');
    const requests = await local.requests();
    expect(requests.map((r) => r.status)).toEqual([200, 200]);
    expect(requests[1].body.messages.map((m: { role: string }) => m.role)).toEqual(['system', 'user', 'assistant', 'tool']);
    expect(requests[1].body.tools.map((t: any) => t.function.name)).toEqual(['goal']);
    expect(routes).toEqual([
      ['offline', 'local'],
      ['offline', 'local'],
    ]);
  });

  it('a stop in the middle of a batch leaves a conversation the next request can carry', async () => {
    let agentRef: Agent;
    const item = recordingTool('item', {
      executionMode: 'sequential',
      run: (_a, id) => {
        if (id === 'i2') agentRef.abort();
        return { content: [{ type: 'text', text: `done ${id}` }], details: {} };
      },
    });
    const agent = (agentRef = agentOn({ local: localChannel({ baseUrl: llama.base, net }), online: false, tools: [item] }));
    await local.script({ toolCalls: ['i1', 'i2', 'i3'].map((id) => ({ id, name: 'item', arguments: {} })) }, { text: '接着说' });
    begin();
    await agent.prompt('三件事');
    expect(item.seen.map((s) => s.id)).toEqual(['i1', 'i2']);
    // The model call after the stop fails at once, before anything is sent.
    expect(last(agent)).toMatchObject({ stopReason: 'error', errorMessage: expect.stringMatching(/^GATEWAY_UNAVAILABLE: /) });
    expect(await local.requests()).toHaveLength(1);
    const results = agent.state.messages.filter((m): m is ToolResultMessage => m.role === 'toolResult');
    expect(results.map((r) => r.toolCallId)).toEqual(['i1', 'i2', 'i3']);

    begin();
    await agent.prompt('继续');
    expect(textOf(last(agent))).toBe('接着说');
    const requests = await local.requests();
    expect(requests.at(-1)!.status).toBe(200);
    const sent = requests.at(-1)!.body.messages;
    expect(sent.find((m: any) => m.role === 'tool' && m.tool_call_id === 'i3').content).toBe(NOT_RUN_TEXT);
  });

  it('after a stream cut inside a tool call and after a failed call, the next request is still well-formed', async () => {
    const agent = agentOn({ local: localChannel({ baseUrl: llama.base, net }), online: false, tools: [recordingTool('goal')] });
    await local.script(
      { text: '先', toolCalls: [{ id: 'cut1', name: 'goal', arguments: { title: 'abcdefghijklmnopqrstuvwxyz' }, argPieces: 6 }], chunkSize: 1, cutAfter: 5 },
      { status: 500 },
      { text: '恢复了' },
    );
    begin();
    await agent.prompt('一');
    expect(last(agent).stopReason).toBe('error');
    begin();
    await agent.prompt('二');
    expect(last(agent).errorMessage).toBe('server_error: scripted failure');
    begin();
    await agent.prompt('三');
    expect(textOf(last(agent))).toBe('恢复了');
    const statuses = (await local.requests()).map((r) => r.status);
    expect(statuses.slice(-2)).toEqual([500, 200]);
  });

  it('cloud: private messages stay home, the context goes along, and the turn id is the turn’s', async () => {
    const agent = agentOn({ cloud: cloudChannel({ baseUrl: cloud.base, token: () => token, refresh, net }), local: localChannel({ baseUrl: llama.base, net }) });
    agent.state.messages = [
      { role: 'user', content: '我的秘密', timestamp: 0, private: true, id: 'p1' },
      { role: 'assistant', content: [{ type: 'text', text: '收到' }], api: 'x', provider: 'x', model: 'x', usage: { input: 0, output: 0, cacheRead: 0, cacheWrite: 0, totalTokens: 0, cost: { input: 0, output: 0, cacheRead: 0, cacheWrite: 0, total: 0 } }, stopReason: 'stop', timestamp: 0, private: true },
    ];
    const turn = begin();
    await agent.prompt('公开的话');
    expect(textOf(last(agent))).toBe('收到:公开的话');
    const [entry] = await chatLog();
    expect(entry.body.messages).toEqual([{ role: 'user', content: '公开的话' }]);
    expect(entry.body.context).toEqual({ now: 'now' });
    expect(entry.headers['x-mivo-turn']).toBe(turn.turnId);
    expect(routes).toEqual([['normal', 'cloud']]);
  });
});
