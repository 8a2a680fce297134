// What the visible-text gate compares the replies against: the tools' instructions (the cloud's and
// the short local ones), the persona card, and the fixed texts of the local prompt, which a small
// model readily reads back; and the internal names of the tools' parameters.
import type { AgentTool } from '../agent';
import { localPromptFixedTexts } from '../context/localPrompt';
import { collectIdentifiers } from '../gate/visibleText';
import { localToolText } from '../tools/localDescriptions';

type Tool = Pick<AgentTool<any, any>, 'name' | 'description' | 'parameters'>;

export function gateCorpusOf(tools: readonly Tool[], personaCard: () => string): string[] {
  // The local route reads the tools' short texts, so a reply may leak those as well.
  const descriptions = tools.flatMap((t) => [t.description, localToolText(t).description]).filter((d) => typeof d === 'string' && d !== '');
  let persona: string[] = [];
  try {
    persona = [personaCard()];
  } catch (e) {
    console.warn('[visible-text] 取不到兜底人设卡,这一轮只比工具说明', e);
  }
  return [...descriptions, ...persona, ...localPromptFixedTexts()];
}

export function gateIdentifiersOf(tools: readonly Tool[]): string[] {
  return [...collectIdentifiers(tools.map((t) => t.parameters)), 'multi_tool_use', 'tool_call_id', 'tool_calls'];
}
