// The assistant put together — ports, tools, channels, agent — and the runner of one chat turn:
// compaction, context, the prompt, the rule fallback, private marking and memory extraction after.
import { Agent, type AgentMessage, type AgentTool } from '../agent';
import { cloudChannel, completeOnce, localChannel, noteOnNewest, routedStreamFn, routeTurn, toolSpecs, toWireMessages, type ModelChannel, type TurnState } from '../channels';
import { REPLY_TOO_LONG } from '../channels/contract';
import { LOCAL_CONTEXT_TOKENS, LOCAL_REPLY_RESERVE, LOCAL_TURN_ROOM, localRequestTokens } from '../channels/localTokens';
import { assembleContext, localPromptSize, renderLocalPrompt, type LocalPrompt, type TurnContext } from '../context';
import { gateSelfTest } from '../gate/visibleText';
import { capAgentMessages, classifyToolOutcome, compactHistory, CONTEXT_WINDOW, keepPrivate, localCompactionDue, NEVER_RAN_TEXT, privateSummary, visibleFailureText, type LocalWindow } from '../history/compaction';
import { buildPorts, setProvenance, settlePendingRequests, type AgentPorts } from '../ports';
import { isWriteFailure, reportToolFailure, type ToolDisplay } from '../tools/framework';
import { AuthStore } from '../../account/authStore';
import { cloudClient } from '../../account/cloudClient';
import { AppStore } from '../../shell/prefs/appStore';
import { quotaLevel } from '../../shell/prefs/quota';
import { track } from '../../shell/telemetry';
import { localAiApiKey, localAiBaseUrl, localAiStartFailure, startLocalAi, type LocalStartFailure } from '../localAi';
import { extractMemories } from '../memory/extract';
import { buildTools } from '../tools';

import { CLOUD_BASE_URL, CLOUD_CONFIGURED } from './flags';
import { gateCorpusOf, gateIdentifiersOf } from './gateArming';
import { extractionRequest, type LocalConversation } from './extractionRequest';
import { boundResult, resultRoom } from './localToolRoom';
import { warmUp, warmUpRequest } from './warmUp';

export interface TurnCallbacks {
  onDelta(piece: string): void;
  onToolPlan?(n: number): void;
  onToolStart?(callId: string, name: string): void;
  onToolArgs?(callId: string, name: string, args: unknown): void;
  onToolEnd?(callId: string, name: string, display: ToolDisplay | undefined, failed: boolean, failure: string | undefined): void;
  onToolProtocol?(callId: string, name: string, text: string, userMessage: string | undefined): void;
  onToolInterrupted?(callId: string, name: string): void;
}

export interface TurnOptions {
  sessionId?: string;
  sessionTitle?: string;
  private?: boolean;
  history?: Array<{ role: 'user' | 'assistant'; text: string; private?: boolean }>;
  /** The chat's stop for this turn: it may fire before the runner even started. */
  signal?: AbortSignal;
  /** The chat message this turn sends. */
  userMessageId?: string;
  /** The chat message whose turn this one replaces (regenerate): that turn leaves the agent's history first. */
  replaces?: string;
}

export interface Assistant {
  agent: Agent;
  tools: AgentTool<any, any>[];
  send(text: string, opts?: { private?: boolean; signal?: AbortSignal; chatId?: string }): Promise<void>;
  abort(): void;
  resetPrivacy(): void;
  /** The work the last turn left running (memory extraction, the local cache warm-up), settled; never rejects. */
  afterTurn(): Promise<void>;
}

export interface BuildAssistantOptions {
  ports: AgentPorts;
  cloudBaseUrl: string | null;
  localBaseUrl: string | null;
  /** The key of the running local server's start; read for every request. */
  localKey?: () => string | null;
  token(): string | null;
  refresh(): Promise<boolean>;
  onRoute(reason: string, kind: string | null, turnId: string): void;
  onToolArgs(callId: string, name: string, args: unknown): void;
  context?: Record<string, unknown>;
}

const text = (result: { content?: unknown }): string => {
  const c = result?.content;
  if (typeof c === 'string') return c;
  return Array.isArray(c) ? c.filter((b) => b?.type === 'text').map((b) => b.text).join('') : '';
};

/** A schema rejection's tool and field, or null when the text is not one. */
export function parseSchemaReject(errorText: string, tools: readonly AgentTool<any, any>[]): { tool: string; field: string } | null {
  const head = /^Validation failed for tool "([A-Za-z0-9_-]{1,40})":\n/.exec(errorText);
  if (!head) return null;
  const tool = tools.find((t) => t.name === head[1]);
  if (!tool) return null;
  const body = errorText.slice(head[0].length).split(/\n\s*\nReceived/)[0];
  const line = /^\s*- ([^:\n]{1,80}):/m.exec(body);
  if (!line) return { tool: tool.name, field: 'root' };
  const first = line[1].split('.')[0];
  const props = (tool.parameters as { properties?: Record<string, unknown> }).properties ?? {};
  return { tool: tool.name, field: first === 'root' ? 'root' : first in props ? first : 'other' };
}

export function buildAssistant(o: BuildAssistantOptions): Assistant {
  let turn: TurnState & { text: string } = { private: false, turnId: null, context: undefined, localSystemPrompt: '', localTurnNote: '', text: '' };
  const ports: AgentPorts = { ...o.ports, turn: { text: () => turn.text } };
  const tools = buildTools(ports, (id, name, args) => {
    try {
      o.onToolArgs(id, name, args);
    } catch (e) {
      console.error('[tool] 实参回调出错(不影响这次调用)', e);
    }
  });
  // The channel of the model call whose tool calls now run: on the local route their results are bounded.
  let callRoute: string | null = null;
  const agentTools = tools.map((t) => ({
    ...t,
    async execute(...a: Parameters<typeof t.execute>) {
      const room = callRoute === 'local' ? localResultRoom() : null;
      const result = await t.execute(...a);
      return room === null ? result : boundResult(result, room);
    },
  }));
  const fetchFn: typeof fetch = (input, init) => ports.net.fetch(input, init);
  const cloud = o.cloudBaseUrl ? cloudChannel({ baseUrl: o.cloudBaseUrl, token: o.token, refresh: o.refresh, net: { fetch: fetchFn } }) : null;
  const local = o.localBaseUrl ? localChannel({ baseUrl: o.localBaseUrl, net: { fetch: fetchFn }, apiKey: o.localKey }) : null;
  const agent = new Agent({
    streamFn: routedStreamFn({
      cloud,
      local,
      net: ports.net,
      quota: ports.quota,
      turn: () => turn,
      onRoute: (reason, kind, turnId) => {
        callRoute = kind;
        o.onRoute(reason, kind, turnId);
      },
    }),
    initialState: { tools: agentTools },
  });

  /** The room of one result on the local route: the next request carries the whole turn so far. */
  function localResultRoom(): number {
    const messages = agent.state.messages;
    // The turn's note rides on the newest user message of every request of this turn.
    const wire = noteOnNewest(toWireMessages(messages), turn.localTurnNote);
    const request = turn.localSystemPrompt ? [{ role: 'system' as const, content: turn.localSystemPrompt }, ...wire] : wire;
    let lastCall = messages.length - 1;
    while (lastCall >= 0 && messages[lastCall].role !== 'assistant') lastCall -= 1;
    const calls = lastCall < 0 ? 0 : (messages[lastCall] as { content: Array<{ type: string }> }).content.filter((b) => b.type === 'toolCall').length;
    const answered = messages.slice(lastCall + 1).filter((m) => m.role === 'toolResult').length;
    return resultRoom(localRequestTokens({ messages: request, tools: toolSpecs(tools, 'local') }), calls - answered);
  }
  agent.subscribe((event) => {
    if (event.type !== 'tool_execution_end' || !event.isError) return;
    const t = text(event.result);
    const hit = parseSchemaReject(t, tools);
    if (hit) ports.telemetry.schemaReject?.(hit.tool, hit.field, t);
  });

  function compactionChannel(): { channel: ModelChannel | null; window: number } {
    const input = { local, net: ports.net, quota: ports.quota, turnPrivate: turn.private };
    const channel = routeTurn({ ...input, cloud: cloud ?? local }).channel;
    // The local server's context is far below the cloud model's window.
    return { channel, window: channel?.kind === 'local' ? LOCAL_CONTEXT_TOKENS : CONTEXT_WINDOW };
  }

  /** What a local request takes besides the history: the system prompt, the tools, the user's text with the turn's note. */
  function localWindow(prompt: LocalPrompt, userText: string): LocalWindow {
    return { fixedTokens: localPromptSize(prompt, tools, userText).total, reserveTokens: LOCAL_REPLY_RESERVE + LOCAL_TURN_ROOM };
  }

  async function summarise(channel: ModelChannel, older: AgentMessage[], instruction: string, signal?: AbortSignal): Promise<string | null> {
    const wire = [...toWireMessages(capAgentMessages(older)), { role: 'user' as const, content: instruction }];
    return completeOnce(channel, { messages: wire }, { task: 'T4_MEMORY', turnId: crypto.randomUUID(), alias: 'mivo-lite', signal }, (message) => {
      // A stopped summary is no failure of the summariser.
      if (!signal?.aborted) reportToolFailure(ports, 'agent:summarize', { name: 'CompleteFailed', message });
    });
  }

  async function ruleFallback(userText: string): Promise<void> {
    try {
      const parsed = ports.ruleParse(userText);
      if ('error' in parsed && parsed.error) {
        reportToolFailure(ports, 'agent:ruleParse', { name: 'RuleParse', message: parsed.error });
        ports.notice.say('我没看懂这句话,它没被记下来');
        return;
      }
      const draft = parsed.draft;
      if (!draft || !draft.title) return;
      const answer = await ports.confirm.request(draft);
      if (!answer.accepted) return;
      const final = answer.final;
      if (final.kind === 'memory') {
        await ports.repo.addMemory(final.title);
        return;
      }
      const op = final.kind === 'todo' ? 'createTodo' : 'createEvent';
      const written = final.kind === 'todo' ? await ports.repo.createTodo(final) : await ports.repo.createEvent(final);
      if (isWriteFailure(ports, 'ruleFallback', op, written)) ports.notice.say('这条没能记下来,你再说一遍吧');
    } catch (e) {
      reportToolFailure(ports, 'agent:ruleFallback', e);
    }
  }

  /** Turns sent so far: work a turn left for later runs only while no later turn has begun. */
  let turns = 0;
  let afterTurn: Promise<void> = Promise.resolve();
  /** The warm-up under way: the next turn stops it (see `send`). */
  let warming: AbortController | null = null;

  /** The conversation as the local route's next turn will open it, with this turn's system message and tools. */
  const nextFront = (): LocalConversation => ({ system: turn.localSystemPrompt, tools: toolSpecs(tools, 'local'), messages: agent.state.messages });

  /**
   * Leaves the next turn's front in the local server's slot (see warmUp.ts), with the note read
   * afresh (the turn and its extraction may have changed the schedule and the facts), unless a later
   * turn has begun, or the next one will compact the history first and so send another front anyway
   * (that turn's own text is not known yet: counted as empty, with this note for its own).
   */
  async function warmUpNext(turnNo: number, window: number): Promise<void> {
    if (turnNo !== turns || !local) return;
    const context = await assembleContext(ports, o.context ?? {}).catch(() => null);
    if (context === null || turnNo !== turns) return;
    const prompt = renderLocalPrompt(ports.persona.card(), context);
    const front = { ...nextFront(), system: prompt.system };
    if (localCompactionDue(front.messages, localWindow(prompt, ''), window)) return;
    const stop = new AbortController();
    warming = stop;
    return warmUp(local, warmUpRequest(front, prompt.note), stop.signal).finally(() => {
      if (warming === stop) warming = null;
    });
  }

  async function send(userText: string, opts: { private?: boolean; signal?: AbortSignal; chatId?: string } = {}): Promise<void> {
    const turnNo = ++turns;
    // A warm-up still running is stopped: what the server already read of it stays in its slot, and
    // it must not hold the one slot while this turn waits (nor at all when this turn compacts).
    warming?.abort();
    warming = null;
    const signal = opts.signal;
    // Every step before the prompt may outlast a stop: a stopped turn prompts nothing and writes nothing.
    const stopped = () => signal?.aborted === true;
    if (stopped()) return;
    turn = { ...turn, turnId: crypto.randomUUID(), text: userText, private: opts.private ?? ports.quota.privacyMode() };
    const { channel, window } = compactionChannel();
    const assemble = () => untilStopped(assembleContext(ports, o.context ?? {}), signal);
    // On the local route the history must fit beside the prompt and the turn's note, so they are made first.
    let context: TurnContext | null = channel?.kind === 'local' ? ((await assemble()) ?? null) : null;
    if (stopped()) return;
    if (channel) {
      // The local route reads private messages, so they take part in its window and its summary (which
      // stays private); the cloud route never reads them, so its compaction leaves them out, and keeps them.
      const all = agent.state.messages;
      const onLocal = context !== null;
      const taken = onLocal ? all : all.filter((m) => m.private !== true);
      const fit = onLocal ? { local: localWindow(renderLocalPrompt(ports.persona.card(), context!), userText) } : {};
      const result = await untilStopped(
        compactHistory(taken, (older, instruction) => summarise(channel, older, instruction, signal), window, undefined, fit),
        signal,
      );
      if (stopped() || !result) return;
      if (result.compacted) agent.state.messages = onLocal ? privateSummary(taken, result.messages) : keepPrivate(all, result.messages);
      // A summary on the local model takes a while: the note's time line is made afresh.
      if (result.compacted) context = null;
    }
    if (context === null) context = (await assemble()) ?? null;
    if (stopped() || context === null) return;
    // The cloud route sends the context as it is; the local one reads it as a prompt and a note.
    const prompt = local ? renderLocalPrompt(ports.persona.card(), context) : { system: '', note: '' };
    turn = { ...turn, context, localSystemPrompt: prompt.system, localTurnNote: prompt.note };
    const from = agent.state.messages.length;
    const said: AgentMessage = { role: 'user', content: [{ type: 'text', text: userText }], timestamp: Date.now(), ...(opts.chatId ? { chatId: opts.chatId } : {}) };
    await agent.prompt(said);
    const after = agent.state.messages.slice(from);
    if (turn.private) agent.state.messages = agent.state.messages.map((m, i) => (i >= from ? { ...m, private: true } : m));
    // A stopped or failed turn is no ground for new facts: the user cut it short, or nothing was answered.
    // A reply the length cap ended is cut short too.
    const cutShort = () => {
      const ended = agent.state.messages.at(-1);
      return stopped() || (ended?.role === 'assistant' && ['error', 'aborted', 'length'].includes(ended.stopReason));
    };
    // A private turn has no extraction after it: its warm-up goes at once, before a proposal of the fallback waits on the user.
    const onLocal = channel?.kind === 'local';
    if (onLocal && turn.private && !cutShort()) afterTurn = warmUpNext(turnNo, window);
    // A stopped turn proposes nothing of its own: the user asked it to end.
    if (!stopped() && onLocal && !after.some((m) => m.role === 'toolResult' || (m.role === 'assistant' && m.content.some((b) => b.type === 'toolCall')))) {
      await ruleFallback(userText);
    }
    if (channel && !turn.private && !cutShort()) {
      const known = await ports.repo
        .searchMemory('', 20)
        .then((hits) => hits.map((h) => h.text))
        .catch(() => [] as string[]);
      // On the local route the extraction follows the conversation, so the server's cached prompt stays warm for the next turn.
      const conversation = onLocal ? nextFront() : null;
      const complete = (input: string) => {
        const { request, whole } = extractionRequest(input, conversation);
        const options = { task: 'T4_MEMORY' as const, turnId: crypto.randomUUID(), alias: 'mivo-lite' as const, signal };
        return completeOnce(channel, request, options, (message) => {
          if (!signal?.aborted) reportToolFailure(ports, 'agent:memoryExtract:complete', { name: 'CompleteFailed', message });
        }, whole);
      };
      // Runs on after the turn; it only adds facts and a receipt card, and writes none once the turn is stopped.
      const extraction = extractMemories({ messages: agent.state.messages.filter((m) => m.private !== true), known, complete, ports, signal }).then(
        () => {},
        (e) => void reportToolFailure(ports, 'agent:memoryExtract', e),
      );
      // Once the extraction is done with the slot, the warm-up adds the next turn's note after the
      // conversation's front it left there (or puts the front back, where it asked with its
      // transcript alone or asked nothing).
      afterTurn = onLocal ? extraction.then(() => (stopped() ? undefined : warmUpNext(turnNo, window))) : extraction;
    }
  }

  return { agent, tools, send, abort: () => agent.abort(), resetPrivacy: () => {}, afterTurn: () => afterTurn };
}

/**
 * What ended a turn short, by its last message: a failure's text, or a reply the length cap cut off
 * (whole as a stream, but only the first part of the answer); empty for a turn that ended well.
 */
function turnFailure(last: AgentMessage | undefined): string {
  if (last?.role !== 'assistant') return '';
  return last.errorMessage || (last.stopReason === 'length' ? REPLY_TOO_LONG : '');
}

/** The step's answer, or undefined as soon as the turn is stopped (the step itself may run on). */
function untilStopped<T>(step: Promise<T>, signal: AbortSignal | undefined): Promise<T | undefined> {
  if (!signal) return step;
  if (signal.aborted) return Promise.resolve(undefined);
  let onAbort!: () => void;
  const stop = new Promise<undefined>((resolve) => (onAbort = () => resolve(undefined)));
  signal.addEventListener('abort', onAbort, { once: true });
  return Promise.race([step, stop]).finally(() => signal.removeEventListener('abort', onAbort));
}

// ---- the page's one assistant and the turn runner ----

let assistant: Assistant | null = null;
let builtFor: string | null | undefined = undefined;
let corpus: string[] = [];
let identifiers: string[] = [];
let lastReport = '';
let previousSession: string | undefined;
let aborted = false;
let argsCallback: ((id: string, name: string, args: unknown) => void) | null = null;
let turnStop: AbortController | null = null;
/** Where the turn's latest model call went: none is a local route without a running server. */
let lastRoute: 'cloud' | 'local' | null | undefined;

export const gateCorpus = (): string[] => corpus;
export const gateIdentifiers = (): string[] => identifiers;
export const turnAborted = (): boolean => aborted;

export function assistantFor(localBase: string | null): Assistant {
  if (assistant && builtFor === localBase) return assistant;
  const old = assistant?.agent.state.messages ?? [];
  assistant = buildAssistant({
    ports: buildPorts(),
    cloudBaseUrl: CLOUD_CONFIGURED ? CLOUD_BASE_URL : null,
    localBaseUrl: localBase,
    localKey: () => localAiApiKey(),
    token: () => cloudClient.getToken(),
    refresh: () => cloudClient.refresh(),
    onRoute: (reason, kind, turnId) => {
      lastRoute = kind === 'cloud' || kind === 'local' ? kind : null;
      AppStore.noteRoute({ reason, kind } as never, turnId);
    },
    onToolArgs: (id, name, args) => argsCallback?.(id, name, args),
  });
  builtFor = localBase;
  if (old.length) assistant.agent.state.messages = old;
  return assistant;
}

export function needsLocalRoute(isPrivate?: boolean): boolean {
  const app = AppStore.get();
  const online = typeof navigator === 'undefined' ? true : navigator.onLine;
  return !!isPrivate || !online || app.privacyMode || !AuthStore.get().authed || quotaLevel(app.quota, AuthStore.get().authed) === 'out';
}

function armGate(a: Assistant): void {
  corpus = gateCorpusOf(a.tools, () => buildPorts().persona.card());
  identifiers = gateIdentifiersOf(a.tools);
  const report = gateSelfTest({ promptCorpus: corpus, identifiers });
  const json = JSON.stringify(report);
  if (json === lastReport) return;
  lastReport = json;
  track('visible_text_gate', report);
  if (!report.ok)
    console.warn(
      '[visible-text] 这一层没有完全在岗 ——',
      json,
      '(armedCorpus/armedIdents 为 false = 拿不到语料,那一条整层不出手;positive 为 false = 拿到了却没判出来)',
    );
}

export async function runChatTurn(userText: string, cb: TurnCallbacks, options: TurnOptions = {}): Promise<void> {
  const stop = new AbortController();
  turnStop = stop;
  aborted = false;
  lastRoute = undefined;
  // The chat's stop reaches the turn however early it comes: before the runner was loaded, while the
  // local model starts, while older messages are summarised, or while the agent runs.
  const outer = options.signal;
  const follow = () => abortChatTurn();
  if (outer?.aborted) abortChatTurn();
  else outer?.addEventListener('abort', follow, { once: true });
  argsCallback = cb.onToolArgs ?? null;
  setProvenance({ text: userText, sessionId: options.sessionId, sessionTitle: options.sessionTitle } as never);
  try {
    let localBase: string | null;
    // Why the local model this turn needed is not there: the chat says it instead of "try later".
    let localStart: LocalStartFailure | null = null;
    if (needsLocalRoute(options.private)) {
      localBase = (await untilStopped(startLocalAi().catch(() => null), stop.signal)) ?? null;
      if (localBase === null) localStart = localAiStartFailure();
    } else localBase = localAiBaseUrl();
    if (stop.signal.aborted) return;

    if (options.sessionId !== undefined && previousSession !== undefined && options.sessionId !== previousSession && assistant) {
      assistant.agent.reset();
      assistant.resetPrivacy();
    }
    if (options.sessionId !== undefined) previousSession = options.sessionId;
    const a = assistantFor(localBase);
    armGate(a);
    if (a.agent.state.messages.length === 0 && options.history?.length) {
      a.agent.state.messages = options.history.map((h): AgentMessage =>
        h.role === 'user'
          ? { id: crypto.randomUUID(), role: 'user', content: h.text, private: h.private, timestamp: Date.now() }
          : ({
              id: crypto.randomUUID(),
              role: 'assistant',
              content: [{ type: 'text', text: h.text }],
              private: h.private,
              api: 'history',
              provider: 'history',
              model: 'history',
              usage: { input: 0, output: 0, cacheRead: 0, cacheWrite: 0, totalTokens: 0, cost: { input: 0, output: 0, cacheRead: 0, cacheWrite: 0, total: 0 } },
              stopReason: 'stop',
              timestamp: Date.now(),
            } as AgentMessage),
      );
    }
    if (options.replaces !== undefined) dropTurn(a, options.replaces);
    const open = new Map<string, string>();
    const unsubscribe = a.agent.subscribe((event) => {
      if (event.type === 'message_update' && event.assistantMessageEvent.type === 'text_delta') cb.onDelta(event.assistantMessageEvent.delta);
      else if (event.type === 'message_end' && event.message.role === 'assistant') {
        const calls = event.message.content.filter((b) => b.type === 'toolCall').length;
        if (calls > 0) cb.onToolPlan?.(calls);
      } else if (event.type === 'tool_execution_start') {
        open.set(event.toolCallId, event.toolName);
        cb.onToolStart?.(event.toolCallId, event.toolName);
      } else if (event.type === 'tool_execution_end') {
        open.delete(event.toolCallId);
        const details = (event.result?.details ?? {}) as { display?: ToolDisplay; userMessage?: string };
        const t = text(event.result);
        const outcome = classifyToolOutcome({ isError: event.isError, details, text: t, aborted });
        if (outcome === 'interrupted') cb.onToolInterrupted?.(event.toolCallId, event.toolName);
        else if (outcome === 'protocol') {
          console.warn('[tool] 协议错(模型会重试):', t.slice(0, 200));
          cb.onToolProtocol?.(event.toolCallId, event.toolName, t, details.userMessage);
        } else {
          const failed = outcome === 'failed';
          cb.onToolEnd?.(event.toolCallId, event.toolName, details.display, failed, failed ? visibleFailureText(t, details.userMessage) : undefined);
        }
      }
    });
    try {
      await a.send(userText, { private: options.private, signal: stop.signal, chatId: options.userMessageId });
    } finally {
      for (const [id, name] of open) cb.onToolEnd?.(id, name, undefined, true, NEVER_RAN_TEXT);
      open.clear();
      unsubscribe();
    }
    const failure = turnFailure(a.agent.state.messages.at(-1));
    if (failure) {
      // The failure is filed under the channel it came from; a call with no channel wanted the local one.
      const channel = lastRoute === undefined || lastRoute === 'cloud' ? 'cloud' : 'local';
      throw Object.assign(new Error(failure), { code: failure, channel, localStart });
    }
  } finally {
    outer?.removeEventListener('abort', follow);
    if (turnStop === stop) turnStop = null;
    setProvenance(null);
    argsCallback = null;
  }
}

/**
 * Takes a replaced turn out of the agent's history: its user message and everything after it. A turn
 * that never reached the agent (stopped before its prompt) leaves nothing to take.
 */
function dropTurn(a: Assistant, chatId: string): void {
  const messages = a.agent.state.messages;
  const at = messages.findIndex((m) => m.role === 'user' && m.chatId === chatId);
  if (at >= 0) a.agent.state.messages = messages.slice(0, at);
}

export function abortChatTurn(): void {
  aborted = true;
  turnStop?.abort();
  // A stopped turn answers every open confirmation and question, so nothing waits on a card.
  settlePendingRequests();
  assistant?.abort();
}

/** The work the page's last turn left running (memory extraction, the local cache warm-up), settled. */
export const afterLastTurn = (): Promise<void> => assistant?.afterTurn() ?? Promise.resolve();

export function resetAssistant(): void {
  builtFor = undefined;
}

/** Tests: forget the page's assistant and the turn state. */
export function resetRunner(): void {
  assistant = null;
  builtFor = undefined;
  corpus = [];
  identifiers = [];
  lastReport = '';
  previousSession = undefined;
  aborted = false;
  argsCallback = null;
  turnStop = null;
  lastRoute = undefined;
}

