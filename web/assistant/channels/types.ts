// What a model channel is and what it is asked: wire messages in the chat-completions form.
import type { AssistantEventStream } from '../agent/stream';
import type { ModelAlias, TaskTier } from './contract';

export interface WireToolCall {
  id: string;
  type: 'function';
  function: { name: string; arguments: string };
}

export type WireMessage =
  | { role: 'system'; content: string }
  | { role: 'user'; content: string }
  | { role: 'assistant'; content: string | null; tool_calls?: WireToolCall[] }
  | { role: 'tool'; tool_call_id: string; content: string };

export interface ToolSpec {
  type: 'function';
  function: { name: string; description: string; parameters: Record<string, unknown> };
}

export interface ChannelRequest {
  messages: WireMessage[];
  tools?: ToolSpec[];
  /** Sent by the cloud channel; the local one ignores it. */
  context?: unknown;
  /** The most tokens the local reply may take (its reply reserve when not given); the cloud channel ignores it. */
  maxTokens?: number;
}

export interface ChannelOptions {
  task: TaskTier;
  turnId: string;
  alias?: ModelAlias;
  signal?: AbortSignal;
}

export type ChannelKind = 'cloud' | 'local';

export interface ModelChannel {
  kind: ChannelKind;
  stream(request: ChannelRequest, options: ChannelOptions): AssistantEventStream;
}

export type RouteReason = 'offline' | 'privacy' | 'noaccount' | 'quota' | 'normal';

export interface RouteDecision {
  channel: ModelChannel | null;
  reason: RouteReason;
}

/** The network the channels use; tests hand in their own fetch. */
export interface Net {
  fetch: typeof fetch;
}

/** How long a model may keep us waiting: for the answer to begin, and between two pieces of it. */
export interface StreamTimeouts {
  responseMs: number;
  idleMs: number;
}
