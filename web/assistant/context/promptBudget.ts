// The local model is small and its context short: the system prompt, the turn context in it and the
// tool schemas together must stay within this many tokens, by the app's own estimate (four
// characters a token, as history compaction counts).
import { messageTokenEstimate } from '../agent/tokens';
import type { AgentTool } from '../agent/types';
import { toolSpecs } from '../channels/routed';

export const LOCAL_PROMPT_BUDGET = 2500;

export interface PromptSize {
  promptTokens: number;
  toolTokens: number;
  total: number;
}

export function localPromptSize(prompt: string, tools: readonly AgentTool<any, any>[] = []): PromptSize {
  const promptTokens = messageTokenEstimate({ role: 'user', content: prompt, timestamp: 0 });
  const toolTokens = tools.length ? Math.ceil(JSON.stringify(toolSpecs(tools)).length / 4) : 0;
  return { promptTokens, toolTokens, total: promptTokens + toolTokens };
}
