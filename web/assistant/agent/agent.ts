// The agent: owns one conversation's state, runs the loop for each prompt, and fans every event out
// to its listeners, awaiting each in subscription order. A run never rejects: whatever fails ends
// as an assistant message with a stop reason and an error text.
import { failureMessage, keepLlmRoles, MAX_TURNS, runAgentLoop, type ConvertToLlm, type StreamFn, type TransformContext } from './loop';
import {
  unknownModel,
  type AgentEvent,
  type AgentMessage,
  type AgentState,
  type AgentTool,
  type ImageBlock,
  type ModelRecord,
  type ThinkingLevel,
  type UserMessage,
} from './types';

export const NO_STREAM_FN = 'No default stream function configured. Pass streamFn explicitly or call setDefaultStreamFn().';
export const PROMPT_WHILE_RUNNING = 'Agent is already processing a prompt. Use steer() or followUp() to queue messages, or wait for completion.';
export const RESET_WHILE_RUNNING = 'Agent is already processing. Wait for completion before resetting.';
export const RUN_WHILE_RUNNING = 'Agent is already processing.';
export const LISTENER_OUTSIDE_RUN = 'Agent listener invoked outside active run';

export type AgentListener = (event: AgentEvent, signal: AbortSignal) => void | Promise<void>;

export interface AgentOptions {
  streamFn?: StreamFn;
  initialState?: Partial<Pick<AgentState, 'systemPrompt' | 'model' | 'thinkingLevel' | 'tools' | 'messages'>>;
  transformContext?: TransformContext;
  convertToLlm?: ConvertToLlm;
  toolExecution?: 'parallel' | 'sequential';
  /** Model calls one run may make before it is stopped. */
  maxTurns?: number;
}

/** The state record: reading a list gives the held list, assigning one stores a shallow copy. */
class StateRecord implements AgentState {
  systemPrompt = '';
  model: ModelRecord = unknownModel();
  thinkingLevel: ThinkingLevel = 'off';
  isStreaming = false;
  streamingMessage: AgentMessage | undefined = undefined;
  pendingToolCalls: ReadonlySet<string> = new Set();
  errorMessage: string | undefined = undefined;
  private heldTools: AgentTool<any, any>[] = [];
  private heldMessages: AgentMessage[] = [];

  get tools(): AgentTool<any, any>[] {
    return this.heldTools;
  }
  set tools(list: AgentTool<any, any>[]) {
    this.heldTools = [...list];
  }
  get messages(): AgentMessage[] {
    return this.heldMessages;
  }
  set messages(list: AgentMessage[]) {
    this.heldMessages = [...list];
  }
}

interface ActiveRun {
  controller: AbortController;
  done: Promise<void>;
  resolve: () => void;
}

const messageOf = (err: unknown): string => (err instanceof Error ? err.message : String(err));

export class Agent {
  private readonly record = new StateRecord();
  private readonly listeners: AgentListener[] = [];
  private active: ActiveRun | null = null;
  private readonly streamFn?: StreamFn;
  private readonly transformContext?: TransformContext;
  private readonly convertToLlm: ConvertToLlm;
  private readonly toolExecution: 'parallel' | 'sequential';
  private readonly maxTurns: number;

  constructor(options: AgentOptions = {}) {
    this.streamFn = options.streamFn;
    this.transformContext = options.transformContext;
    this.convertToLlm = options.convertToLlm ?? keepLlmRoles;
    this.toolExecution = options.toolExecution ?? 'parallel';
    this.maxTurns = options.maxTurns ?? MAX_TURNS;
    const init = options.initialState ?? {};
    if (init.systemPrompt !== undefined) this.record.systemPrompt = init.systemPrompt;
    if (init.model !== undefined) this.record.model = init.model;
    if (init.thinkingLevel !== undefined) this.record.thinkingLevel = init.thinkingLevel;
    if (init.tools !== undefined) this.record.tools = init.tools;
    if (init.messages !== undefined) this.record.messages = init.messages;
  }

  /** Adds a listener; the returned function removes it. */
  subscribe(listener: AgentListener): () => void {
    this.listeners.push(listener);
    return () => {
      const i = this.listeners.indexOf(listener);
      if (i >= 0) this.listeners.splice(i, 1);
    };
  }

  get state(): AgentState {
    return this.record;
  }

  /** The abort signal of the active run, or undefined when idle. */
  get signal(): AbortSignal | undefined {
    return this.active?.controller.signal;
  }

  abort(): void {
    this.active?.controller.abort();
  }

  waitForIdle(): Promise<void> {
    return this.active?.done ?? Promise.resolve();
  }

  reset(): void {
    if (this.active) throw new Error(RESET_WHILE_RUNNING);
    this.record.messages = [];
    this.record.isStreaming = false;
    this.record.streamingMessage = undefined;
    this.record.pendingToolCalls = new Set();
    this.record.errorMessage = undefined;
  }

  /** Runs the loop for a text (with optional images), a message, or a list of messages. */
  async prompt(input: string | AgentMessage | AgentMessage[], images?: ImageBlock[]): Promise<void> {
    if (this.active) throw new Error(PROMPT_WHILE_RUNNING);
    const messages = this.normalizePromptInput(input, images);
    await this.runWithLifecycle((signal) => this.runPromptMessages(messages, signal));
  }

  private normalizePromptInput(input: string | AgentMessage | AgentMessage[], images?: ImageBlock[]): AgentMessage[] {
    if (typeof input === 'string') {
      const message: UserMessage = { role: 'user', content: [{ type: 'text', text: input }, ...(images ?? [])], timestamp: Date.now() };
      return [message];
    }
    return Array.isArray(input) ? input : [input];
  }

  private async runPromptMessages(messages: AgentMessage[], signal: AbortSignal): Promise<void> {
    const context = this.createContextSnapshot();
    await runAgentLoop(
      messages,
      context,
      {
        model: this.record.model,
        streamFn: this.streamFn ?? (() => Promise.reject(new Error(NO_STREAM_FN))),
        convertToLlm: this.convertToLlm,
        transformContext: this.transformContext,
        toolExecution: this.toolExecution,
        maxTurns: this.maxTurns,
      },
      signal,
      (event) => this.processEvents(event),
    );
  }

  private createContextSnapshot() {
    return { systemPrompt: this.record.systemPrompt, messages: [...this.record.messages], tools: [...this.record.tools] };
  }

  private async runWithLifecycle(run: (signal: AbortSignal) => Promise<void>): Promise<void> {
    if (this.active) throw new Error(RUN_WHILE_RUNNING);
    let resolve!: () => void;
    const done = new Promise<void>((r) => (resolve = r));
    const controller = new AbortController();
    this.active = { controller, done, resolve };
    this.record.isStreaming = true;
    this.record.streamingMessage = undefined;
    this.record.errorMessage = undefined;
    try {
      await run(controller.signal);
    } catch (err) {
      await this.handleRunFailure(err, controller.signal.aborted);
    } finally {
      this.finishRun();
    }
  }

  private async handleRunFailure(err: unknown, aborted: boolean): Promise<void> {
    const message = failureMessage(this.record.model, aborted ? 'aborted' : 'error', messageOf(err));
    const events: AgentEvent[] = [
      { type: 'message_start', message: { ...message } },
      { type: 'message_end', message },
      { type: 'turn_end', message, toolResults: [] },
      { type: 'agent_end', messages: [message] },
    ];
    // Every event still updates the state even when a listener keeps failing.
    for (const event of events) {
      try {
        await this.processEvents(event);
      } catch (listenerErr) {
        console.error('[agent] listener failed while reporting a run failure', listenerErr);
      }
    }
  }

  private finishRun(): void {
    this.record.isStreaming = false;
    this.record.streamingMessage = undefined;
    this.record.pendingToolCalls = new Set();
    const run = this.active;
    this.active = null;
    run?.resolve();
  }

  private async processEvents(event: AgentEvent): Promise<void> {
    const state = this.record;
    switch (event.type) {
      case 'message_start':
      case 'message_update':
        state.streamingMessage = event.message;
        break;
      case 'message_end':
        state.streamingMessage = undefined;
        state.messages.push(event.message);
        break;
      case 'tool_execution_start':
        state.pendingToolCalls = new Set([...state.pendingToolCalls, event.toolCallId]);
        break;
      case 'tool_execution_end': {
        const next = new Set(state.pendingToolCalls);
        next.delete(event.toolCallId);
        state.pendingToolCalls = next;
        break;
      }
      case 'turn_end':
        if (event.message.role === 'assistant' && event.message.errorMessage) state.errorMessage = event.message.errorMessage;
        break;
      case 'agent_end':
        state.streamingMessage = undefined;
        break;
    }
    const run = this.active;
    if (!run) throw new Error(LISTENER_OUTSIDE_RUN);
    for (const listener of [...this.listeners]) await listener(event, run.controller.signal);
  }
}
