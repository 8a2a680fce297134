// The agent loop: ask the model, run the tools it called, ask again until it stops calling tools.
// Model failures arrive as a failed assistant message (never as an exception) and end the run.
import { executeToolCalls, type Emit } from './batch';
import type { AssistantEventStream } from './stream';
import {
  toolCallsOf,
  zeroUsage,
  type AgentMessage,
  type AgentTool,
  type AssistantMessage,
  type ModelRecord,
  type StreamContext,
  type StreamOptions,
} from './types';

export type StreamFn = (model: ModelRecord, context: StreamContext, options: StreamOptions) => AssistantEventStream | Promise<AssistantEventStream>;

export type ConvertToLlm = (messages: AgentMessage[]) => AgentMessage[] | Promise<AgentMessage[]>;
export type TransformContext = (messages: AgentMessage[], signal?: AbortSignal) => AgentMessage[] | Promise<AgentMessage[]>;

/**
 * Model calls one run may make. A model that keeps calling tools would otherwise loop for ever;
 * the code in the failure text is the one the chat already explains as our own per-turn limit.
 */
export const MAX_TURNS = 12;
export const turnLimitText = (turns: number): string =>
  `RATE_LIMITED/turn_calls: the model kept calling tools for ${turns} rounds; stopped before another model call`;

export interface LoopContext {
  systemPrompt: string;
  /** The snapshot's messages: a copy of the agent's list that the loop appends to. */
  messages: AgentMessage[];
  tools: AgentTool<any, any>[];
}

export interface LoopConfig {
  model: ModelRecord;
  streamFn: StreamFn;
  convertToLlm: ConvertToLlm;
  transformContext?: TransformContext;
  toolExecution: 'parallel' | 'sequential';
  maxTurns: number;
}

export const keepLlmRoles: ConvertToLlm = (messages) =>
  messages.filter((m) => m.role === 'user' || m.role === 'assistant' || m.role === 'toolResult');

/** An assistant message the agent makes itself for a failure: one empty text block, no usage. */
export function failureMessage(model: ModelRecord, stopReason: 'error' | 'aborted', errorMessage: string): AssistantMessage {
  return {
    role: 'assistant',
    content: [{ type: 'text', text: '' }],
    api: model.api,
    provider: model.provider,
    model: model.id,
    usage: zeroUsage(),
    stopReason,
    errorMessage,
    timestamp: Date.now(),
  };
}

async function streamAssistant(ctx: LoopContext, config: LoopConfig, signal: AbortSignal, emit: Emit): Promise<AssistantMessage> {
  const transformed = config.transformContext ? await config.transformContext(ctx.messages, signal) : ctx.messages;
  const messages = await config.convertToLlm(transformed);
  const stream = await config.streamFn(config.model, { systemPrompt: ctx.systemPrompt, messages, tools: ctx.tools }, { signal });

  let started = false;
  const finish = async (final: AssistantMessage) => {
    if (started) ctx.messages[ctx.messages.length - 1] = final;
    else {
      ctx.messages.push(final);
      await emit({ type: 'message_start', message: { ...final } });
    }
    await emit({ type: 'message_end', message: final });
    return final;
  };

  for await (const event of stream) {
    if (event.type === 'start') {
      started = true;
      ctx.messages.push(event.partial);
      await emit({ type: 'message_start', message: { ...event.partial } });
    } else if (event.type === 'done' || event.type === 'error') {
      return finish(await stream.result());
    } else if (started) {
      ctx.messages[ctx.messages.length - 1] = event.partial;
      await emit({ type: 'message_update', assistantMessageEvent: event, message: { ...event.partial } });
    }
  }
  // A stream that ended without its completing event: its final result, when it has one.
  const final = stream.hasResult ? await stream.result() : failureMessage(config.model, signal.aborted ? 'aborted' : 'error', 'Stream ended without a final message');
  return finish(final);
}

/** Runs the loop for the prompt messages; answers every message the run added. */
export async function runAgentLoop(prompts: AgentMessage[], ctx: LoopContext, config: LoopConfig, signal: AbortSignal, emit: Emit): Promise<AgentMessage[]> {
  const added: AgentMessage[] = [...prompts];
  ctx.messages.push(...prompts);
  await emit({ type: 'agent_start' });
  await emit({ type: 'turn_start' });
  for (const message of prompts) {
    await emit({ type: 'message_start', message });
    await emit({ type: 'message_end', message });
  }

  for (let turn = 1; ; turn++) {
    if (turn > 1) await emit({ type: 'turn_start' });
    if (turn > config.maxTurns) {
      const limit = failureMessage(config.model, 'error', turnLimitText(config.maxTurns));
      ctx.messages.push(limit);
      added.push(limit);
      await emit({ type: 'message_start', message: { ...limit } });
      await emit({ type: 'message_end', message: limit });
      await emit({ type: 'turn_end', message: limit, toolResults: [] });
      break;
    }
    const message = await streamAssistant(ctx, config, signal, emit);
    added.push(message);
    if (message.stopReason === 'error' || message.stopReason === 'aborted') {
      await emit({ type: 'turn_end', message, toolResults: [] });
      break;
    }
    const calls = toolCallsOf(message);
    let goOn = false;
    let toolResults: Awaited<ReturnType<typeof executeToolCalls>>['results'] = [];
    if (calls.length > 0) {
      const batch = await executeToolCalls(calls, ctx.tools, config.toolExecution, signal, emit);
      toolResults = batch.results;
      ctx.messages.push(...toolResults);
      added.push(...toolResults);
      goOn = !batch.terminate;
    }
    await emit({ type: 'turn_end', message, toolResults });
    if (!goOn) break;
  }
  await emit({ type: 'agent_end', messages: added });
  return added;
}
