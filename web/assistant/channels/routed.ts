// The assistant's stream function: every model call picks its channel, reports the route, and sends
// the conversation in wire form (private messages never go to the cloud).
import type { StreamFn } from '../agent/loop';
import type { AgentMessage, AgentTool } from '../agent/types';
import { USER_SAID_TITLE } from '../context/localPrompt';
import { localToolText } from '../tools/localDescriptions';
import { CHAT_ALIAS, COMPANION_TASK } from './contract';
import { jsonResponse } from './request';
import { routeErrorCode, routeTurn, routeWithoutCloud, type RouteInput } from './route';
import { streamChatCompletions } from './sse';
import { toWireMessages } from './wire';
import type { ChannelKind, ModelChannel, RouteReason, ToolSpec, WireMessage } from './types';

/** What the current turn set before prompting the agent. */
export interface TurnState {
  private: boolean;
  turnId: string | null;
  /** Sent to the cloud channel only. */
  context: unknown;
  /** Goes first on the local channel when not empty; the same in every turn. */
  localSystemPrompt: string;
  /** Read anew for this turn; rides on the newest user message on the local channel. */
  localTurnNote: string;
}

export interface RoutedStreamDeps {
  cloud: ModelChannel | null;
  local: ModelChannel | null;
  net: RouteInput['net'];
  quota: RouteInput['quota'];
  turn(): TurnState;
  onRoute?(reason: RouteReason, kind: ChannelKind | null, turnId: string): void;
}

/** The tools' wire form; the local route gets their short texts (its context is small). */
export function toolSpecs(tools: readonly AgentTool<any, any>[], kind: ChannelKind = 'cloud'): ToolSpec[] {
  return tools.map((t) => ({
    type: 'function',
    function: kind === 'local' ? localToolText(t) : { name: t.name, description: t.description, parameters: t.parameters },
  }));
}

/**
 * What goes before the user's words in his newest message: the turn's note and the heading of his
 * words. The warm-up after a turn sends it alone, so that the next turn's message extends it.
 */
export const turnNoteHead = (note: string): string => `${note}\n\n# ${USER_SAID_TITLE}\n`;

/** A user's text with the turn's note before it. */
export const withTurnNote = (text: string, note: string): string => (note && text ? turnNoteHead(note) + text : text || note);

/**
 * The note joins the newest user message of the request only, never the stored history: every
 * earlier message goes out byte for byte as the server read it last time, so it reads again only
 * what came after the previous turn (and of the note, only what changed since the warm-up).
 */
export function noteOnNewest(wire: WireMessage[], note: string): WireMessage[] {
  let at = wire.length - 1;
  while (at >= 0 && wire[at].role !== 'user') at -= 1;
  if (!note || at < 0) return wire;
  const newest = wire[at] as Extract<WireMessage, { role: 'user' }>;
  return wire.map((m, i) => (i === at ? { ...newest, content: withTurnNote(newest.content, note) } : m));
}

export function routedStreamFn(deps: RoutedStreamDeps): StreamFn {
  return (_model, context, options) => {
    const turn = deps.turn();
    const input = { local: deps.local, net: deps.net, quota: deps.quota, turnPrivate: turn.private };
    const decision = deps.cloud ? routeTurn({ ...input, cloud: deps.cloud }) : routeWithoutCloud(input);
    const turnId = turn.turnId ?? crypto.randomUUID();
    const channel = decision.channel;
    try {
      deps.onRoute?.(decision.reason, channel?.kind ?? null, turnId);
    } catch (err) {
      console.error('[agent] 路由回调出错(不影响这次调用)', err);
    }

    if (!channel) {
      const code = routeErrorCode(decision.reason);
      return streamChatCompletions(Promise.resolve(jsonResponse(503, { code, message: code })), CHAT_ALIAS, { signal: options.signal });
    }
    const messages = channel.kind === 'cloud' ? context.messages.filter((m: AgentMessage) => m.private !== true) : context.messages;
    let wire: WireMessage[] = toWireMessages(messages);
    if (channel.kind === 'local') {
      wire = noteOnNewest(wire, turn.localTurnNote);
      if (turn.localSystemPrompt !== '') wire = [{ role: 'system', content: turn.localSystemPrompt }, ...wire];
    }
    return channel.stream(
      { messages: wire, tools: toolSpecs(context.tools, channel.kind), context: channel.kind === 'cloud' ? turn.context : undefined },
      { task: COMPANION_TASK, turnId, signal: options.signal },
    );
  };
}
