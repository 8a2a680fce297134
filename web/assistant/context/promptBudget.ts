// The local model's context is small: the first request of a local turn (the system prompt, the
// seven tools' wire form, and the user's text with the turn's note on it) must leave room for the
// reply. Measured by the local route's conservative count, against the context the server is started with.
import type { AgentTool } from '../agent/types';
import { localRequestTokens, toolSpecTokens } from '../channels/localTokens';
import { toolSpecs, withTurnNote } from '../channels/routed';
import type { WireMessage } from '../channels/types';
import type { LocalPrompt } from './localPrompt';

export { LOCAL_CONTEXT_TOKENS, LOCAL_REPLY_RESERVE } from '../channels/localTokens';

export interface PromptSize {
  promptTokens: number;
  toolTokens: number;
  total: number;
}

/** The first local request of a turn: the system prompt, the tools as the local route sends them, the user's text and the note. */
export function localPromptSize(prompt: LocalPrompt, tools: readonly AgentTool<any, any>[] = [], userText = ''): PromptSize {
  const said = withTurnNote(userText, prompt.note);
  const messages: WireMessage[] = [...(prompt.system ? [{ role: 'system' as const, content: prompt.system }] : []), ...(said ? [{ role: 'user' as const, content: said }] : [])];
  const specs = toolSpecs(tools, 'local');
  const promptTokens = localRequestTokens({ messages });
  const toolTokens = toolSpecTokens(specs);
  return { promptTokens, toolTokens, total: promptTokens + toolTokens };
}
