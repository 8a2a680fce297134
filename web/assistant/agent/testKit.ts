// Test helpers for code built on the agent: a scripted stream function (no network) and tools that
// record their calls. Real model traffic in tests goes through tools/fake-llama or tools/fake-cloud.
import { createAssistantEventStream, type AssistantEventStream } from './stream';
import type { StreamFn } from './loop';
import { zeroUsage, type AgentMessage, type AgentTool, type AssistantMessage, type StreamContext, type ToolCallBlock, type ToolResult } from './types';

/** One scripted model answer: text, tool calls, or a failure. */
export interface ScriptedReply {
  text?: string;
  calls?: Array<{ id?: string; name: string; arguments?: Record<string, unknown> }>;
  /** Fail the call: no "start", one "error" event with this text. */
  error?: string;
  usage?: Partial<AssistantMessage['usage']>;
  /** Awaited before the answer streams (a test can hold the model here). */
  wait?: Promise<unknown>;
}

export function partialMessage(): AssistantMessage {
  return { role: 'assistant', content: [], api: 'test', provider: 'test', model: 'test', usage: zeroUsage(), stopReason: 'pending', timestamp: Date.now() };
}

function play(reply: ScriptedReply, signal: AbortSignal | undefined): AssistantEventStream {
  const stream = createAssistantEventStream();
  void (async () => {
    if (reply.wait) await reply.wait;
    const msg = partialMessage();
    if (signal?.aborted) {
      stream.push({ type: 'error', reason: 'aborted', error: { ...msg, stopReason: 'aborted', errorMessage: 'aborted' } });
      return stream.end();
    }
    if (reply.error !== undefined) {
      stream.push({ type: 'error', reason: 'error', error: { ...msg, stopReason: 'error', errorMessage: reply.error } });
      return stream.end();
    }
    stream.push({ type: 'start', partial: msg });
    if (reply.text !== undefined) {
      msg.content.push({ type: 'text', text: '' });
      stream.push({ type: 'text_start', contentIndex: 0, partial: msg });
      (msg.content[0] as { text: string }).text = reply.text;
      stream.push({ type: 'text_delta', contentIndex: 0, delta: reply.text, partial: msg });
      stream.push({ type: 'text_end', contentIndex: 0, content: reply.text, partial: msg });
    }
    (reply.calls ?? []).forEach((c, i) => {
      const call: ToolCallBlock = { type: 'toolCall', id: c.id ?? `call_${i}`, name: c.name, arguments: c.arguments ?? {} };
      msg.content.push(call);
      const index = msg.content.length - 1;
      stream.push({ type: 'toolcall_start', contentIndex: index, partial: msg });
      stream.push({ type: 'toolcall_end', contentIndex: index, toolCall: call, partial: msg });
    });
    if (reply.usage) Object.assign(msg.usage, reply.usage);
    const reason = (reply.calls ?? []).length > 0 ? 'toolUse' : 'stop';
    stream.push({ type: 'done', reason, message: { ...msg, stopReason: reason } });
    stream.end();
  })();
  return stream;
}

/** A stream function that plays the replies in order and records the context of every call. */
export function scriptedStreamFn(replies: ScriptedReply[]): StreamFn & { calls: StreamContext[]; signals: Array<AbortSignal | undefined> } {
  const queue = [...replies];
  const fn = ((_model, context, options) => {
    fn.calls.push({ ...context, messages: [...context.messages] as AgentMessage[] });
    fn.signals.push(options.signal);
    return play(queue.shift() ?? { text: '' }, options.signal);
  }) as StreamFn & { calls: StreamContext[]; signals: Array<AbortSignal | undefined> };
  fn.calls = [];
  fn.signals = [];
  return fn;
}

/** A tool that records its calls and answers with `answer` (or runs it, when it is a function). */
export function recordingTool(
  name: string,
  options: {
    executionMode?: 'sequential' | 'parallel';
    parameters?: Record<string, unknown>;
    run?: (args: Record<string, unknown>, id: string, signal?: AbortSignal) => Promise<ToolResult> | ToolResult;
  } = {},
): AgentTool & { seen: Array<{ id: string; args: Record<string, unknown> }> } {
  const seen: Array<{ id: string; args: Record<string, unknown> }> = [];
  return {
    name,
    label: name,
    description: `${name} tool`,
    parameters: options.parameters ?? { type: 'object', properties: {} },
    executionMode: options.executionMode,
    seen,
    async execute(id, args, signal) {
      seen.push({ id, args });
      if (options.run) return options.run(args, id, signal);
      return { content: [{ type: 'text', text: `${name} ok` }], details: { ok: true } };
    },
  };
}

/** A promise with its resolve function outside, to hold a step until the test lets it go. */
export function deferred<T = void>(): { promise: Promise<T>; resolve: (value: T) => void } {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
