import { describe, expect, it } from 'vitest';
import { Agent, NO_STREAM_FN, PROMPT_WHILE_RUNNING, RESET_WHILE_RUNNING } from './agent';
import { NOT_RUN_TEXT } from './batch';
import { turnLimitText } from './loop';
import { deferred, recordingTool, scriptedStreamFn, type ScriptedReply } from './testKit';
import type { AgentEvent, AgentMessage, AssistantMessage, ToolResultMessage } from './types';

function agentWith(replies: ScriptedReply[], tools = [recordingTool('goal')], extra: Partial<ConstructorParameters<typeof Agent>[0]> = {}) {
  const streamFn = scriptedStreamFn(replies);
  const agent = new Agent({ streamFn, initialState: { tools }, transformContext: (m) => m, ...extra });
  const events: AgentEvent[] = [];
  agent.subscribe((e) => void events.push(e));
  return { agent, streamFn, events };
}

/** Event types, with the role of messages and the id of tool events, for order checks. */
const trace = (events: AgentEvent[]) =>
  events.map((e) => {
    if (e.type === 'message_start' || e.type === 'message_end') return `${e.type}:${e.message.role}`;
    if (e.type === 'tool_execution_start' || e.type === 'tool_execution_end') return `${e.type}:${e.toolCallId}`;
    return e.type;
  });

const last = (agent: Agent) => agent.state.messages.at(-1) as AssistantMessage;
const results = (agent: Agent) => agent.state.messages.filter((m): m is ToolResultMessage => m.role === 'toolResult');
const textOf = (m: ToolResultMessage) => (m.content[0] as { text: string }).text;

describe('a run', () => {
  it('whose model call fails before any byte emits exactly the failure sequence', async () => {
    const { agent, events } = agentWith([{ error: 'HTTP_500' }]);
    await agent.prompt('你好');
    expect(trace(events)).toEqual([
      'agent_start',
      'turn_start',
      'message_start:user',
      'message_end:user',
      'message_start:assistant',
      'message_end:assistant',
      'turn_end',
      'agent_end',
    ]);
    expect(last(agent)).toMatchObject({ role: 'assistant', stopReason: 'error', errorMessage: 'HTTP_500' });
    expect(agent.state.errorMessage).toBe('HTTP_500');
    expect(agent.state.isStreaming).toBe(false);
  });

  it('streams text: updates carry copies, the final message lands in the state once', async () => {
    const { agent, events } = agentWith([{ text: '好的' }]);
    await agent.prompt('hi');
    const updates = events.filter((e) => e.type === 'message_update');
    expect(updates.map((e) => e.type === 'message_update' && e.assistantMessageEvent.type)).toEqual(['text_start', 'text_delta', 'text_end']);
    expect(agent.state.messages.map((m) => m.role)).toEqual(['user', 'assistant']);
    expect(last(agent)).toMatchObject({ stopReason: 'stop', content: [{ type: 'text', text: '好的' }] });
    const end = events.find((e) => e.type === 'agent_end');
    expect(end?.type === 'agent_end' && end.messages.length).toBe(2);
    expect(agent.state.errorMessage).toBeUndefined();
  });

  it('runs tools, then asks the model again with their results', async () => {
    const goal = recordingTool('goal', { parameters: { type: 'object', properties: { n: { type: 'integer' } } } });
    const { agent, streamFn } = agentWith([{ calls: [{ name: 'goal', arguments: { n: '3' } }] }, { text: 'done' }], [goal]);
    await agent.prompt('go');
    expect(goal.seen).toEqual([{ id: 'call_0', args: { n: 3 } }]);
    expect(streamFn.calls).toHaveLength(2);
    expect(streamFn.calls[1].messages.map((m) => m.role)).toEqual(['user', 'assistant', 'toolResult']);
    expect(agent.state.messages.map((m) => m.role)).toEqual(['user', 'assistant', 'toolResult', 'assistant']);
  });

  it('refuses a prompt and a reset while running and leaves the conversation untouched', async () => {
    const hold = deferred();
    const { agent } = agentWith([{ text: 'slow', wait: hold.promise }], [recordingTool('goal')]);
    const run = agent.prompt('first');
    await expect(agent.prompt('second')).rejects.toThrow(PROMPT_WHILE_RUNNING);
    expect(() => agent.reset()).toThrow(RESET_WHILE_RUNNING);
    hold.resolve();
    await run;
    expect(agent.state.messages.map((m) => (m.role === 'user' ? m.content : m.role))).toEqual([[{ type: 'text', text: 'first' }], 'assistant']);
    agent.reset();
    expect(agent.state.messages).toEqual([]);
    expect(agent.state.tools.map((t) => t.name)).toEqual(['goal']);
  });

  it('ends through the failure path when a listener throws, and never rejects', async () => {
    const { agent } = agentWith([{ text: 'x' }]);
    agent.subscribe((e) => {
      if (e.type === 'turn_start') throw new Error('listener broke');
    });
    await agent.prompt('hi');
    expect(last(agent)).toMatchObject({ stopReason: 'error', errorMessage: 'listener broke', content: [{ type: 'text', text: '' }], api: 'unknown' });
    expect(agent.state.isStreaming).toBe(false);
  });

  it('fails every run without a stream function', async () => {
    const agent = new Agent();
    await agent.prompt('hi');
    expect(last(agent)).toMatchObject({ stopReason: 'error', errorMessage: NO_STREAM_FN });
  });

  it('stops a model that keeps calling tools after the turn cap, with the per-turn limit code', async () => {
    const loop = Array.from({ length: 5 }, () => ({ calls: [{ name: 'goal' }] }));
    const { agent, streamFn } = agentWith(loop, [recordingTool('goal')], { maxTurns: 3 });
    await agent.prompt('loop');
    expect(streamFn.calls).toHaveLength(3);
    expect(last(agent)).toMatchObject({ stopReason: 'error', errorMessage: turnLimitText(3) });
    expect(agent.state.errorMessage).toMatch(/^RATE_LIMITED\/turn_calls: /);
  });

  it('state lists: assigning stores a copy, reading gives the held list', () => {
    const agent = new Agent();
    const list: AgentMessage[] = [{ role: 'user', content: 'a', timestamp: 1 }];
    agent.state.messages = list;
    list.push({ role: 'user', content: 'b', timestamp: 2 });
    expect(agent.state.messages).toHaveLength(1);
    (agent.state.messages[0] as { private?: boolean }).private = true;
    expect(agent.state.messages[0]).toMatchObject({ private: true });
  });
});

describe('tool batches', () => {
  it('a failed validation: start, end with the error, then the result message; the loop goes on', async () => {
    const item = recordingTool('item', { executionMode: 'sequential', parameters: { type: 'object', required: ['action'], properties: { action: { type: 'string' } } } });
    const { agent, events, streamFn } = agentWith([{ calls: [{ id: 'c1', name: 'item', arguments: {} }] }, { text: 'ok' }], [item]);
    await agent.prompt('x');
    const t = trace(events);
    const from = t.indexOf('tool_execution_start:c1');
    expect(t.slice(from, from + 4)).toEqual(['tool_execution_start:c1', 'tool_execution_end:c1', 'message_start:toolResult', 'message_end:toolResult']);
    const end = events.find((e) => e.type === 'tool_execution_end');
    expect(end).toMatchObject({ isError: true });
    expect(textOf(results(agent)[0])).toMatch(/^Validation failed for tool "item":\n {2}- action: /);
    expect(item.seen).toEqual([]);
    expect(streamFn.calls).toHaveLength(2);
  });

  it.each([
    ['an unknown tool', [{ id: 'c1', name: 'nope' }], 'Tool nope not found'],
    ['a throwing tool', [{ id: 'c1', name: 'boom' }], 'kaput'],
  ])('%s becomes an error result and the loop asks the model again', async (_n, calls, text) => {
    const boom = recordingTool('boom', {
      run: () => {
        throw new Error('kaput');
      },
    });
    const { agent, streamFn } = agentWith([{ calls }, { text: 'sorry' }], [boom]);
    await agent.prompt('x');
    expect(results(agent)).toMatchObject([{ toolCallId: 'c1', isError: true, details: {} }]);
    expect(textOf(results(agent)[0])).toBe(text);
    expect(streamFn.calls).toHaveLength(2);
    expect(last(agent).stopReason).toBe('stop');
  });

  it('a batch with a sequential tool runs one call after another', async () => {
    const order: string[] = [];
    const slow = (name: string, ms: number, mode?: 'sequential') =>
      recordingTool(name, {
        executionMode: mode,
        run: async () => {
          order.push(`${name}:begin`);
          await new Promise((r) => setTimeout(r, ms));
          order.push(`${name}:end`);
          return { content: [{ type: 'text', text: name }], details: {} };
        },
      });
    const { agent } = agentWith([{ calls: [{ id: 'a', name: 'goal' }, { id: 'b', name: 'item' }] }, { text: '' }], [slow('goal', 20), slow('item', 1, 'sequential')]);
    await agent.prompt('x');
    expect(order).toEqual(['goal:begin', 'goal:end', 'item:begin', 'item:end']);
  });

  it('a parallel batch runs together; ends come in finishing order, results in call order', async () => {
    const first = deferred();
    const tools = [
      recordingTool('goal', {
        run: async (args) => {
          if (args.slow) await first.promise;
          return { content: [{ type: 'text', text: args.slow ? 'slow' : 'fast' }], details: {} };
        },
        parameters: { type: 'object', properties: { slow: { type: 'boolean' } } },
      }),
    ];
    const { agent, events } = agentWith([{ calls: [{ id: 'a', name: 'goal', arguments: { slow: true } }, { id: 'b', name: 'goal' }] }, { text: '' }], tools);
    agent.subscribe((e) => {
      if (e.type === 'tool_execution_end' && e.toolCallId === 'b') first.resolve();
    });
    await agent.prompt('x');
    const t = trace(events).filter((s) => s.startsWith('tool_') || s.endsWith('toolResult'));
    expect(t).toEqual([
      'tool_execution_start:a',
      'tool_execution_start:b',
      'tool_execution_end:b',
      'tool_execution_end:a',
      'message_start:toolResult',
      'message_end:toolResult',
      'message_start:toolResult',
      'message_end:toolResult',
    ]);
    expect(results(agent).map(textOf)).toEqual(['slow', 'fast']);
  });

  it('abort during a sequential batch: the call under way finishes; the rest never start but are answered', async () => {
    let agentRef: Agent | undefined;
    const item = recordingTool('item', {
      executionMode: 'sequential',
      run: (_args, id) => {
        if (id === 'c2') agentRef!.abort();
        return { content: [{ type: 'text', text: `ran ${id}` }], details: {} };
      },
    });
    const { agent, events, streamFn } = agentWith([{ calls: ['c1', 'c2', 'c3', 'c4'].map((id) => ({ id, name: 'item' })) }, { text: 'never' }], [item]);
    agentRef = agent;
    await agent.prompt('x');
    expect(item.seen.map((s) => s.id)).toEqual(['c1', 'c2']);
    const started = events.filter((e) => e.type === 'tool_execution_start').map((e) => e.type === 'tool_execution_start' && e.toolCallId);
    expect(started).toEqual(['c1', 'c2']);
    expect(results(agent).map((r) => [r.toolCallId, r.isError, textOf(r)])).toEqual([
      ['c1', false, 'ran c1'],
      ['c2', false, 'ran c2'],
      ['c3', true, NOT_RUN_TEXT],
      ['c4', true, NOT_RUN_TEXT],
    ]);
    // The next model call sees the stop and ends the run.
    expect(streamFn.calls).toHaveLength(2);
    expect(last(agent)).toMatchObject({ stopReason: 'aborted' });
    expect(agent.state.isStreaming).toBe(false);
  });

  it('abort before a parallel batch is prepared answers every call with "Operation aborted"', async () => {
    let agentRef: Agent | undefined;
    const goal = recordingTool('goal');
    const { agent } = agentWith([{ calls: [{ id: 'a', name: 'goal' }, { id: 'b', name: 'goal' }] }], [goal]);
    agentRef = agent;
    agent.subscribe((e) => {
      if (e.type === 'message_end' && e.message.role === 'assistant') agentRef!.abort();
    });
    await agent.prompt('x');
    expect(goal.seen).toEqual([]);
    expect(results(agent).map(textOf)).toEqual(['Operation aborted', 'Operation aborted']);
  });

  it('tool updates are emitted and awaited before the call counts as finished', async () => {
    const tool = recordingTool('goal');
    tool.execute = async (_id, _args, _signal, onUpdate) => {
      void onUpdate?.({ content: [{ type: 'text', text: 'half' }], details: {} });
      return { content: [{ type: 'text', text: 'whole' }], details: {} };
    };
    const { agent, events } = agentWith([{ calls: [{ id: 'a', name: 'goal' }] }, { text: '' }], [tool]);
    let slowListenerDone = false;
    agent.subscribe(async (e) => {
      if (e.type === 'tool_execution_update') {
        await new Promise((r) => setTimeout(r, 5));
        slowListenerDone = true;
      }
      if (e.type === 'tool_execution_end') expect(slowListenerDone).toBe(true);
    });
    await agent.prompt('x');
    expect(trace(events)).toContain('tool_execution_update');
  });

  it('pending tool calls hold the ids of calls under way', async () => {
    const { agent } = agentWith([{ calls: [{ id: 'a', name: 'goal' }] }, { text: '' }]);
    const seen: string[][] = [];
    agent.subscribe((e) => {
      if (e.type === 'tool_execution_start' || e.type === 'tool_execution_end') seen.push([...agent.state.pendingToolCalls]);
    });
    await agent.prompt('x');
    expect(seen).toEqual([['a'], []]);
  });
});

describe('listeners', () => {
  it('are awaited in subscription order and can be removed', async () => {
    const { agent } = agentWith([{ text: '' }]);
    const order: string[] = [];
    agent.subscribe(async (e) => {
      if (e.type !== 'agent_start') return;
      await new Promise((r) => setTimeout(r, 5));
      order.push('slow');
    });
    const off = agent.subscribe((e) => void (e.type === 'agent_start' && order.push('second')));
    await agent.prompt('x');
    off();
    await agent.prompt('y');
    expect(order).toEqual(['slow', 'second', 'slow']);
  });
});
