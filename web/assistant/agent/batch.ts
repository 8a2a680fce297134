// Running the tool calls of one assistant message: prepare each call's arguments, execute, and turn
// every outcome into a tool-result message. A failing tool never ends the run: its error text goes
// back to the model, which reads it on the next call.
import { checkToolArguments } from './prepare';
import type { AgentEvent, AgentTool, ToolCallBlock, ToolResult, ToolResultMessage } from './types';

export type Emit = (event: AgentEvent) => Promise<void>;

export const ABORTED_TEXT = 'Operation aborted';
/** The result of a call that the stop left unrun, so the next request still answers every call. */
export const NOT_RUN_TEXT = 'Operation aborted: the run was stopped before this tool call ran.';

export const notFoundText = (name: string): string => `Tool ${name} not found`;

export function errorResult(text: string): ToolResult<Record<string, never>> {
  return { content: [{ type: 'text', text }], details: {} };
}

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));

type Prepared = { kind: 'ready'; tool: AgentTool<any, any>; args: Record<string, unknown> } | { kind: 'failed'; result: ToolResult };

function prepare(call: ToolCallBlock, tools: readonly AgentTool<any, any>[], signal: AbortSignal): Prepared {
  const tool = tools.find((t) => t.name === call.name);
  if (!tool) return { kind: 'failed', result: errorResult(notFoundText(call.name)) };
  let args: Record<string, unknown>;
  try {
    args = checkToolArguments(tool, call);
  } catch (err) {
    return { kind: 'failed', result: errorResult(messageOf(err)) };
  }
  if (signal.aborted) return { kind: 'failed', result: errorResult(ABORTED_TEXT) };
  return { kind: 'ready', tool, args };
}

async function execute(call: ToolCallBlock, ready: Extract<Prepared, { kind: 'ready' }>, signal: AbortSignal, emit: Emit): Promise<{ result: ToolResult; isError: boolean }> {
  const updates: Promise<void>[] = [];
  const onUpdate = (partialResult: ToolResult) => {
    const sent = emit({ type: 'tool_execution_update', toolCallId: call.id, toolName: call.name, args: call.arguments, partialResult });
    updates.push(sent);
    return sent;
  };
  let outcome: { result: ToolResult; isError: boolean };
  try {
    outcome = { result: await ready.tool.execute(call.id, ready.args, signal, onUpdate), isError: false };
  } catch (err) {
    outcome = { result: errorResult(messageOf(err)), isError: true };
  }
  await Promise.all(updates);
  return outcome;
}

export function toolResultMessage(call: ToolCallBlock, result: ToolResult, isError: boolean): ToolResultMessage {
  const message: ToolResultMessage = {
    role: 'toolResult',
    toolCallId: call.id,
    toolName: call.name,
    content: result.content ?? [],
    details: result.details,
    isError,
    timestamp: Date.now(),
  };
  if (result.usage) message.usage = result.usage;
  if (result.addedToolNames && result.addedToolNames.length > 0) message.addedToolNames = result.addedToolNames;
  return message;
}

async function commit(message: ToolResultMessage, emit: Emit): Promise<void> {
  await emit({ type: 'message_start', message });
  await emit({ type: 'message_end', message });
}

export interface BatchOutcome {
  results: ToolResultMessage[];
  /** Every result asked to end the loop. */
  terminate: boolean;
}

export function runsSequentially(calls: readonly ToolCallBlock[], tools: readonly AgentTool<any, any>[], mode: 'parallel' | 'sequential'): boolean {
  if (mode === 'sequential') return true;
  return calls.some((c) => tools.find((t) => t.name === c.name)?.executionMode === 'sequential');
}

export async function executeToolCalls(
  calls: readonly ToolCallBlock[],
  tools: readonly AgentTool<any, any>[],
  mode: 'parallel' | 'sequential',
  signal: AbortSignal,
  emit: Emit,
): Promise<BatchOutcome> {
  const outcomes: Array<{ result: ToolResult; isError: boolean }> = [];
  const results: ToolResultMessage[] = [];

  if (runsSequentially(calls, tools, mode)) {
    for (let i = 0; i < calls.length; i++) {
      const call = calls[i];
      await emit({ type: 'tool_execution_start', toolCallId: call.id, toolName: call.name, args: call.arguments });
      const prepared = prepare(call, tools, signal);
      const outcome = prepared.kind === 'ready' ? await execute(call, prepared, signal, emit) : { result: prepared.result, isError: true };
      await emit({ type: 'tool_execution_end', toolCallId: call.id, toolName: call.name, result: outcome.result, isError: outcome.isError });
      const message = toolResultMessage(call, outcome.result, outcome.isError);
      await commit(message, emit);
      outcomes.push(outcome);
      results.push(message);
      if (signal.aborted) {
        // The calls after the stop never start (no events), but each still gets a result, so the
        // conversation never holds a call without an answer.
        for (const skipped of calls.slice(i + 1)) {
          const notRun = toolResultMessage(skipped, errorResult(NOT_RUN_TEXT), true);
          await commit(notRun, emit);
          results.push(notRun);
        }
        break;
      }
    }
    return { results, terminate: outcomes.length === calls.length && outcomes.every((o) => o.result.terminate === true) };
  }

  // Parallel: prepare every call first; the prepared ones then run together and report as they finish.
  const settled: Array<{ result: ToolResult; isError: boolean } | undefined> = new Array(calls.length);
  const ready: Array<{ index: number; prepared: Extract<Prepared, { kind: 'ready' }> }> = [];
  for (let i = 0; i < calls.length; i++) {
    const call = calls[i];
    await emit({ type: 'tool_execution_start', toolCallId: call.id, toolName: call.name, args: call.arguments });
    const prepared = prepare(call, tools, signal);
    if (prepared.kind === 'failed') {
      settled[i] = { result: prepared.result, isError: true };
      await emit({ type: 'tool_execution_end', toolCallId: call.id, toolName: call.name, result: prepared.result, isError: true });
    } else {
      ready.push({ index: i, prepared });
    }
  }
  await Promise.all(
    ready.map(async ({ index, prepared }) => {
      const call = calls[index];
      const outcome = await execute(call, prepared, signal, emit);
      settled[index] = outcome;
      await emit({ type: 'tool_execution_end', toolCallId: call.id, toolName: call.name, result: outcome.result, isError: outcome.isError });
    }),
  );
  for (let i = 0; i < calls.length; i++) {
    const outcome = settled[i]!;
    const message = toolResultMessage(calls[i], outcome.result, outcome.isError);
    await commit(message, emit);
    outcomes.push(outcome);
    results.push(message);
  }
  return { results, terminate: outcomes.length > 0 && outcomes.every((o) => o.result.terminate === true) };
}
