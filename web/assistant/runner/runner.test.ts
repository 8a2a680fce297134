// The turn runner over a scripted model: stops at every step before and during the agent's run,
// seeding and the reset on a session switch, private marking, the rule fallback on the local route,
// and the schema rejections it reports.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { scriptedStreamFn, type ScriptedReply } from '../agent/testKit';
import type { AgentMessage, StreamFn } from '../agent';

type Channel = { kind: 'cloud' | 'local' };
const h = vi.hoisted(() => ({
  stream: null as unknown as StreamFn & { calls: Array<{ messages: unknown[] }> },
  channel: null as Channel | null,
  complete: (async () => null) as (options: { signal?: AbortSignal; task?: string }) => Promise<string | null>,
  completions: [] as Array<{ signal?: AbortSignal; task?: string; messages?: unknown[] }>,
  startLocal: (async () => null) as () => Promise<string | null>,
}));

vi.mock('../channels', async (original) => ({
  ...(await original<object>()),
  routedStreamFn: () => ((model, context, options) => h.stream(model, context, options)) as StreamFn,
  routeTurn: () => ({ channel: h.channel, reason: 'normal' }),
  completeOnce: (_channel: unknown, request: { messages: unknown[] }, options: { signal?: AbortSignal; task?: string }) => {
    h.completions.push({ ...options, messages: request.messages });
    return h.complete(options);
  },
}));
vi.mock('../localAi', async (original) => ({
  ...(await original<object>()),
  startLocalAi: () => h.startLocal(),
  localAiBaseUrl: () => null,
  localAiApiKey: () => null,
}));

const R = await import('./runner');
const { useSchedule } = await import('../../planner/store');
const { fakeKv } = await import('../../shell/store/fakeKv');
const { registerConfirmUi, resolveConfirm } = await import('../ports/bridges');
const { buildPorts } = await import('../ports');

const noop = { onDelta: () => {} };
const script = (replies: ScriptedReply[]) => (h.stream = scriptedStreamFn(replies) as never);
const held = <T = void>() => {
  let release!: (v: T) => void;
  const promise = new Promise<T>((r) => (release = r));
  return { promise, release };
};
const tick = () => new Promise((r) => setTimeout(r, 0));
const agentMessages = (): AgentMessage[] => R.assistantFor(null).agent.state.messages;
const userTexts = (messages: readonly unknown[]) =>
  (messages as AgentMessage[])
    .filter((m) => m.role === 'user')
    .map((m) => (typeof m.content === 'string' ? m.content : m.content.map((b) => (b.type === 'text' ? b.text : '')).join('')));

beforeAll(async () => {
  await useSchedule.hydrate(fakeKv({ events: [], todos: [], trash: [], slots: [] }));
});
beforeEach(() => {
  R.resetRunner();
  h.channel = null;
  h.complete = async () => null;
  h.completions = [];
  h.startLocal = async () => null;
  for (const e of useSchedule.get().events) useSchedule.undoCreateEvent(e.id);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

// Twelve kilobytes a message: eight of them take the history over the compaction wall.
const longHistory = Array.from({ length: 8 }, (_, i) => ({ role: (i % 2 ? 'assistant' : 'user') as 'user' | 'assistant', text: `第${i}条` + '字'.repeat(4000) }));

describe('a stop before the agent starts', () => {
  it.each<[string, (stop: () => void) => Promise<{ history?: typeof longHistory; release?: () => void }>]>([
    ['before the runner was called', async (stop) => (stop(), {})],
    [
      'while the local model starts',
      async (stop) => {
        const start = held<string | null>();
        h.startLocal = () => start.promise;
        setTimeout(stop, 0);
        return { release: () => start.release(null) };
      },
    ],
    [
      'while older messages are summarised',
      async (stop) => {
        h.channel = { kind: 'cloud' };
        const summary = held<string | null>();
        h.complete = () => summary.promise;
        setTimeout(stop, 0);
        return { history: longHistory, release: () => summary.release('早先聊了很多') };
      },
    ],
  ])('%s: no model call, nothing written, the turn ends quietly', async (_name, arrange) => {
    script([{ calls: [{ name: 'item', arguments: { action: 'create', kind: 'event', title: '开会', startAt: '2026-05-04T15:00:00+08:00' } }] }, { text: '加好了' }]);
    const controller = new AbortController();
    const stop = () => {
      controller.abort();
      R.abortChatTurn();
    };
    const setup = await arrange(stop);
    const deltas: string[] = [];
    const turn = R.runChatTurn('明天下午3点开会', { onDelta: (p) => deltas.push(p) }, { sessionId: 's1', history: setup.history, signal: controller.signal });
    await vi.waitFor(() => expect(controller.signal.aborted).toBe(true));
    setup.release?.();
    await turn;
    expect(h.stream.calls).toHaveLength(0);
    expect(deltas).toEqual([]);
    expect(useSchedule.get().events).toEqual([]);
    expect(R.turnAborted()).toBe(true);
  });

  it('hands the stop to the summary request itself', async () => {
    h.channel = { kind: 'cloud' };
    script([{ text: '好' }]);
    h.complete = (options) => new Promise((resolve) => options.signal?.addEventListener('abort', () => resolve(null)));
    const controller = new AbortController();
    const turn = R.runChatTurn('接着说', noop, { sessionId: 's1', history: longHistory, signal: controller.signal });
    await vi.waitFor(() => expect(h.completions).toHaveLength(1));
    controller.abort();
    await turn;
    expect(h.completions[0].signal?.aborted).toBe(true);
    expect(h.stream.calls).toHaveLength(0);
  });
});

describe('a stop while the agent runs', () => {
  it('ends the model call as aborted and runs no rule fallback after it', async () => {
    h.channel = { kind: 'local' };
    const reply = held();
    script([{ text: '', wait: reply.promise }]);
    const asked = vi.fn();
    const stopUi = registerConfirmUi((id, draft) => {
      asked(draft);
      resolveConfirm(id, { accepted: true, final: draft });
    });
    const turn = R.runChatTurn('记一下明天下午3点开会', noop, { sessionId: 's1' });
    await vi.waitFor(() => expect(h.stream.calls).toHaveLength(1));
    R.abortChatTurn();
    reply.release();
    await expect(turn).rejects.toMatchObject({ code: 'aborted' });
    stopUi();
    expect(asked).not.toHaveBeenCalled();
    expect(useSchedule.get().events).toEqual([]);
  });
});

describe('the rule fallback on the local route', () => {
  it.each<[string, Channel | null, ScriptedReply[], boolean]>([
    ['the model called no tool: the rule parser proposes the event', { kind: 'local' }, [{ text: '好的' }], true],
    ['the model called a tool: no fallback', { kind: 'local' }, [{ calls: [{ name: 'item', arguments: { action: 'query', range: 'today' } }] }, { text: '查过了' }], false],
    ['the cloud route: no fallback', { kind: 'cloud' }, [{ text: '好的' }], false],
  ])('%s', async (_name, channel, replies, proposes) => {
    h.channel = channel;
    script(replies);
    const asked: string[] = [];
    const stopUi = registerConfirmUi((id, draft) => {
      asked.push(draft.title);
      resolveConfirm(id, { accepted: true, final: draft });
    });
    await R.runChatTurn('记一下明天下午3点开会', noop, { sessionId: 's1' });
    stopUi();
    expect(asked).toEqual(proposes ? ['开会'] : []);
    expect(useSchedule.get().events.map((e) => e.title)).toEqual(proposes ? ['开会'] : []);
  });
});

describe('sessions, seeding and private turns', () => {
  it('seeds an empty agent from the history once, and resets it when the session changes', async () => {
    script([{ text: '一' }, { text: '二' }, { text: '三' }]);
    const first = [
      { role: 'user' as const, text: '早上好' },
      { role: 'assistant' as const, text: '早' },
    ];
    await R.runChatTurn('在吗', noop, { sessionId: 's1', history: first });
    await R.runChatTurn('还在吗', noop, { sessionId: 's1', history: first });
    await R.runChatTurn('换个话题', noop, { sessionId: 's2', history: [{ role: 'user', text: '另一段' }] });
    expect(h.stream.calls.map((c) => userTexts(c.messages))).toEqual([
      ['早上好', '在吗'],
      ['早上好', '在吗', '还在吗'],
      ['另一段', '换个话题'],
    ]);
  });

  it.each<[string, boolean | undefined, boolean]>([
    ['a private turn', true, true],
    ['an open turn', false, false],
  ])('%s: its messages are marked private or not; memory is extracted only from an open one', async (_name, isPrivate, marked) => {
    h.channel = { kind: 'cloud' };
    script([{ text: '回答' }]);
    await R.runChatTurn('我每天早上六点起床跑步,周末会去爬山', noop, { sessionId: 's1', private: isPrivate, history: [{ role: 'user', text: '以前' }] });
    const messages = agentMessages();
    expect(messages.map((m) => m.private === true)).toEqual([false, marked, marked]);
    await tick();
    expect(h.completions.length).toBe(marked ? 0 : 1);
  });

  it.each<[string, string, string[]]>([
    ['the replaced turn reached the agent: it goes, tool call and all', 'u1', ['明天下午3点开会']],
    ['the replaced turn never reached it (stopped before its prompt): the one before stays', 'u0', ['明天下午3点开会', '明天下午3点开会']],
  ])('regenerate, %s', async (_name, replaces, sentUserTexts) => {
    script([
      { calls: [{ name: 'item', arguments: { action: 'create', kind: 'event', title: '开会', startAt: '2026-05-04T15:00:00+08:00' } }] },
      { text: '加好了' },
      { text: '再来一遍' },
    ]);
    await R.runChatTurn('明天下午3点开会', noop, { sessionId: 's1', userMessageId: 'u1' });
    await R.runChatTurn('明天下午3点开会', noop, { sessionId: 's1', userMessageId: 'u2', replaces });
    const request = h.stream.calls.at(-1)!.messages as AgentMessage[];
    expect(userTexts(request)).toEqual(sentUserTexts);
    const replayed = request.some((m) => m.role === 'toolResult');
    expect(replayed).toBe(sentUserTexts.length > 1);
    // The new turn can itself be replaced.
    expect(agentMessages().find((m) => m.chatId === 'u2')).toMatchObject({ role: 'user' });
  });

  it('on the cloud route, compaction summarises the open messages and keeps the private ones', async () => {
    h.channel = { kind: 'cloud' };
    h.complete = async () => '早先聊了很多';
    script([{ text: '好' }]);
    const secret = [
      { role: 'user' as const, text: '我的体检报告出来了,血压有点高', private: true },
      { role: 'assistant' as const, text: '记在心里了,这些只留在本机', private: true },
    ];
    await R.runChatTurn('接着说', noop, { sessionId: 's1', history: [...longHistory.slice(0, 4), ...secret, ...longHistory.slice(4)] });
    const messages = agentMessages();
    expect(userTexts(messages)[0]).toBe('[早先对话的摘要]\n早先聊了很多');
    expect(messages.filter((m) => m.private === true).map((m) => JSON.stringify(m.content))).toEqual([
      JSON.stringify(secret[0].text),
      JSON.stringify([{ type: 'text', text: secret[1].text }]),
    ]);
    // The summariser on the cloud never read them.
    expect(JSON.stringify(h.completions[0].messages)).not.toContain('血压');
  });

  it('rejects with the failed model call\u2019s text as its code', async () => {
    script([{ error: 'GATEWAY_UNAVAILABLE 坏了' }]);
    await expect(R.runChatTurn('在吗', noop, { sessionId: 's1' })).rejects.toMatchObject({ code: 'GATEWAY_UNAVAILABLE 坏了' });
  });
});

describe('memory extraction after the turn', () => {
  const said = '我每天早上六点起床跑步,周末会去爬山,对花生过敏';
  it.each<[string, 'stopped' | 'failed' | 'answered', number]>([
    ['a turn stopped while the model answers: no facts looked for', 'stopped', 0],
    ['a turn whose model call failed: no facts looked for', 'failed', 0],
    ['a turn that was answered: its facts are looked for', 'answered', 1],
  ])('%s', async (_name, ending, looked) => {
    h.channel = { kind: 'cloud' };
    h.complete = async () => '对花生过敏';
    const reply = held();
    script([ending === 'failed' ? { error: 'GATEWAY_UNAVAILABLE: 断了' } : { text: '记住了,注意别吃花生', wait: reply.promise }]);
    const turn = R.runChatTurn(said, noop, { sessionId: 's1' }).catch(() => {});
    await vi.waitFor(() => expect(h.stream.calls).toHaveLength(1));
    if (ending === 'stopped') R.abortChatTurn();
    reply.release();
    await turn;
    await tick();
    expect(h.completions).toHaveLength(looked);
    // The extraction is handed the turn's stop.
    if (looked) expect(h.completions[0]).toMatchObject({ task: 'T4_MEMORY', signal: expect.any(AbortSignal) });
  });

  it('writes nothing when the stop comes while the light model reads', async () => {
    const { extractMemories } = await import('../memory/extract');
    const stop = new AbortController();
    const addMemory = vi.fn(async () => 'm1');
    const found = await extractMemories({
      messages: [{ role: 'user', content: '我对花生过敏,每天早上六点起床跑步', timestamp: 0 }],
      known: [],
      complete: async () => (stop.abort(), '对花生过敏'),
      ports: { repo: { addMemory }, receipt: { cards: vi.fn() }, confirm: {} } as never,
      signal: stop.signal,
    });
    expect(found).toEqual([]);
    expect(addMemory).not.toHaveBeenCalled();
  });
});

describe('schema rejections', () => {
  const tools = () => R.assistantFor(null).tools;
  const text = (tool: string, line: string) => `Validation failed for tool "${tool}":\n${line}\n\nReceived arguments:\n{}`;

  it.each<[string, string, { tool: string; field: string } | null]>([
    ['a top-level property', text('item', '  - startAt: must be string'), { tool: 'item', field: 'startAt' }],
    ['a nested path below a property', text('item', '  - repeatWeekdays.0: must be <= 7'), { tool: 'item', field: 'repeatWeekdays' }],
    ['a path naming no property', text('item', '  - nothere.x: is wrong'), { tool: 'item', field: 'other' }],
    ['the root', text('item', '  - root: must have required property'), { tool: 'item', field: 'root' }],
    ['no path line', text('item', 'Unknown validation error'), { tool: 'item', field: 'root' }],
    ['a tool the agent does not have', text('nosuch', '  - startAt: x'), null],
    ['some other failure', 'Tool item failed: boom', null],
  ])('%s', (_name, errorText, expected) => {
    expect(R.parseSchemaReject(errorText, tools())).toEqual(expected);
  });

  it('reports a rejected call of the running agent through the telemetry port', async () => {
    const ports = buildPorts();
    const schemaReject = vi.fn();
    const a = R.buildAssistant({
      ports: { ...ports, telemetry: { ...ports.telemetry, schemaReject } },
      cloudBaseUrl: null,
      localBaseUrl: null,
      token: () => null,
      refresh: async () => false,
      onRoute: () => {},
      onToolArgs: () => {},
    });
    script([{ calls: [{ name: 'item', arguments: { action: 'create', kind: 'event', title: '开会', startAt: 42 } }] }, { text: '' }]);
    await a.send('开会');
    expect(schemaReject).toHaveBeenCalledWith('item', 'startAt', expect.stringMatching(/^Validation failed for tool "item"/));
  });
});
