// The local model's context is small: the first request of a local turn (the system prompt with the
// turn context in it, the seven tools' wire form and the user's text) must leave room for the reply.
// Measured by the local route's conservative count, against the context the server is started with.
import type { AgentTool } from '../agent/types';
import { localRequestTokens, toolSpecTokens } from '../channels/localTokens';
import { toolSpecs } from '../channels/routed';

export { LOCAL_CONTEXT_TOKENS, LOCAL_REPLY_RESERVE } from '../channels/localTokens';

export interface PromptSize {
  promptTokens: number;
  toolTokens: number;
  total: number;
}

/** The first local request of a turn: the system prompt, the tools as the local route sends them, the user's text. */
export function localPromptSize(prompt: string, tools: readonly AgentTool<any, any>[] = [], userText = ''): PromptSize {
  const messages = [{ role: 'system' as const, content: prompt }, ...(userText ? [{ role: 'user' as const, content: userText }] : [])];
  const specs = toolSpecs(tools, 'local');
  const promptTokens = localRequestTokens({ messages });
  const toolTokens = toolSpecTokens(specs);
  return { promptTokens, toolTokens, total: promptTokens + toolTokens };
}
