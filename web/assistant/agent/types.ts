// The records of a conversation with a tool-calling language model, and the events the engine emits.
// The engine is domain-free: nothing here knows about schedules, tools' meanings or channels.

export interface TextBlock {
  type: 'text';
  text: string;
}
export interface ImageBlock {
  type: 'image';
  data?: string;
  mimeType?: string;
  [key: string]: unknown;
}
export interface ThinkingBlock {
  type: 'thinking';
  thinking: string;
}
export interface ToolCallBlock {
  type: 'toolCall';
  id: string;
  name: string;
  arguments: Record<string, unknown>;
}

export interface CostRecord {
  input: number;
  output: number;
  cacheRead: number;
  cacheWrite: number;
  total: number;
}

export interface UsageRecord {
  input: number;
  output: number;
  cacheRead: number;
  cacheWrite: number;
  totalTokens: number;
  cost: CostRecord;
}

export type StopReason = 'stop' | 'length' | 'toolUse' | 'error' | 'aborted';

/** Fields the owner of an agent may add to messages; the engine carries them along untouched. */
export interface MessageExtras {
  /** Must never go to the cloud channel. */
  private?: boolean;
  /** Set on messages seeded from the chat history. */
  id?: string;
  /** The chat message a prompted user message was sent as, so its turn can be found again. */
  chatId?: string;
}

export interface UserMessage extends MessageExtras {
  role: 'user';
  content: string | Array<TextBlock | ImageBlock>;
  timestamp: number;
}

export interface AssistantMessage extends MessageExtras {
  role: 'assistant';
  content: Array<TextBlock | ThinkingBlock | ToolCallBlock>;
  api: string;
  provider: string;
  model: string;
  usage: UsageRecord;
  /** "pending" only while the message streams. */
  stopReason: StopReason | 'pending';
  /** Only with "error" or "aborted". */
  errorMessage?: string;
  timestamp: number;
}

export interface ToolResultMessage<D = unknown> extends MessageExtras {
  role: 'toolResult';
  toolCallId: string;
  toolName: string;
  content: Array<TextBlock | ImageBlock>;
  details: D;
  usage?: UsageRecord;
  /** Present only when the tool returned a non-empty list. */
  addedToolNames?: string[];
  isError: boolean;
  timestamp: number;
}

export type AgentMessage = UserMessage | AssistantMessage | ToolResultMessage;

export interface ModelCost {
  input: number;
  output: number;
  cacheRead: number;
  cacheWrite: number;
}

export interface ModelRecord {
  id: string;
  name: string;
  api: string;
  provider: string;
  baseUrl: string;
  reasoning: boolean;
  input: string[];
  cost: ModelCost;
  contextWindow: number;
  maxTokens: number;
}

export interface ToolResult<D = unknown> {
  /** What the model reads. */
  content: Array<TextBlock | ImageBlock>;
  /** Free record; the program's tools put their receipt and flags here. */
  details: D;
  usage?: UsageRecord;
  terminate?: boolean;
  addedToolNames?: string[];
}

export type ToolUpdate<D = unknown> = (partial: ToolResult<D>) => void | Promise<void>;

/** A JSON schema; the top level of a tool's parameters is an object schema. */
export type JsonSchema = Record<string, unknown>;

export interface AgentTool<A = Record<string, unknown>, D = unknown> {
  /** The function name the model calls. */
  name: string;
  /** A short display name. */
  label: string;
  /** The model-facing instruction text. */
  description: string;
  parameters: JsonSchema;
  /** "sequential" makes every batch containing a call of this tool run one call after another. */
  executionMode?: 'sequential' | 'parallel';
  execute(toolCallId: string, args: A, signal?: AbortSignal, onUpdate?: ToolUpdate<D>): Promise<ToolResult<D>>;
}

export type ThinkingLevel = 'off' | 'minimal' | 'low' | 'medium' | 'high';

export interface AgentState {
  systemPrompt: string;
  model: ModelRecord;
  thinkingLevel: ThinkingLevel;
  tools: AgentTool<any, any>[];
  messages: AgentMessage[];
  isStreaming: boolean;
  streamingMessage: AgentMessage | undefined;
  pendingToolCalls: ReadonlySet<string>;
  errorMessage: string | undefined;
}

/** What a stream function yields while one assistant message streams. */
export type AssistantMessageEvent =
  | { type: 'start'; partial: AssistantMessage }
  | { type: 'text_start'; contentIndex: number; partial: AssistantMessage }
  | { type: 'text_delta'; contentIndex: number; delta: string; partial: AssistantMessage }
  | { type: 'text_end'; contentIndex: number; content: string; partial: AssistantMessage }
  | { type: 'thinking_start'; contentIndex: number; partial: AssistantMessage }
  | { type: 'thinking_delta'; contentIndex: number; delta: string; partial: AssistantMessage }
  | { type: 'thinking_end'; contentIndex: number; content: string; partial: AssistantMessage }
  | { type: 'toolcall_start'; contentIndex: number; partial: AssistantMessage }
  | { type: 'toolcall_delta'; contentIndex: number; delta: string; partial: AssistantMessage }
  | { type: 'toolcall_end'; contentIndex: number; toolCall: ToolCallBlock; partial: AssistantMessage }
  | { type: 'done'; reason: 'stop' | 'length' | 'toolUse'; message: AssistantMessage }
  | { type: 'error'; reason: 'error' | 'aborted'; error: AssistantMessage };

export type AgentEvent =
  | { type: 'agent_start' }
  | { type: 'turn_start' }
  | { type: 'message_start'; message: AgentMessage }
  | { type: 'message_update'; assistantMessageEvent: AssistantMessageEvent; message: AssistantMessage }
  | { type: 'message_end'; message: AgentMessage }
  | { type: 'tool_execution_start'; toolCallId: string; toolName: string; args: unknown }
  | { type: 'tool_execution_update'; toolCallId: string; toolName: string; args: unknown; partialResult: ToolResult }
  | { type: 'tool_execution_end'; toolCallId: string; toolName: string; result: ToolResult; isError: boolean }
  | { type: 'turn_end'; message: AssistantMessage; toolResults: ToolResultMessage[] }
  | { type: 'agent_end'; messages: AgentMessage[] };

/** What the stream function receives: the model's context for one call. */
export interface StreamContext {
  systemPrompt: string;
  messages: AgentMessage[];
  tools: AgentTool<any, any>[];
}

export interface StreamOptions {
  signal?: AbortSignal;
  apiKey?: string;
  [key: string]: unknown;
}

export const ZERO_USAGE: Readonly<UsageRecord> = Object.freeze({
  input: 0,
  output: 0,
  cacheRead: 0,
  cacheWrite: 0,
  totalTokens: 0,
  cost: Object.freeze({ input: 0, output: 0, cacheRead: 0, cacheWrite: 0, total: 0 }),
});

/** A fresh zero usage record (the frozen one must not be handed out for mutation). */
export function zeroUsage(): UsageRecord {
  return { ...ZERO_USAGE, cost: { ...ZERO_USAGE.cost } };
}

export const UNKNOWN_MODEL: Readonly<ModelRecord> = Object.freeze({
  id: 'unknown',
  name: 'unknown',
  api: 'unknown',
  provider: 'unknown',
  baseUrl: '',
  reasoning: false,
  input: [],
  cost: { input: 0, output: 0, cacheRead: 0, cacheWrite: 0 },
  contextWindow: 0,
  maxTokens: 0,
});

export function unknownModel(): ModelRecord {
  return { ...UNKNOWN_MODEL, input: [], cost: { ...UNKNOWN_MODEL.cost } };
}

export const isToolCall = (block: { type: string }): block is ToolCallBlock => block.type === 'toolCall';

/** The tool-call blocks of an assistant message, in order. */
export function toolCallsOf(message: AgentMessage): ToolCallBlock[] {
  return message.role === 'assistant' ? message.content.filter(isToolCall) : [];
}

/** The joined text blocks of a content (or the content itself when it is a text). */
export function contentText(content: unknown): string {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content
    .filter((b): b is TextBlock => !!b && typeof b === 'object' && (b as TextBlock).type === 'text')
    .map((b) => (typeof b.text === 'string' ? b.text : ''))
    .join('');
}
