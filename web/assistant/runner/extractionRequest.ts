// The memory extraction's request. The local server keeps one prompt in its one slot, and the next
// turn opens with the conversation as it stands after this one: asked as a transcript of its own, the
// extraction replaced that cached prompt, and the next turn read the whole conversation again. Asked
// after the conversation as the next turn will send it (the system message, the tools, every message
// byte for byte), it extends the cached prompt instead: the extraction reads only its own question,
// and the next turn only its own message and note.
import { toWireMessages } from '../channels/wire';
import { conservativeTokens, LOCAL_CONTEXT_TOKENS, LOCAL_REPLY_RESERVE, localRequestTokens, MESSAGE_OVERHEAD_TOKENS } from '../channels/localTokens';
import { EXTRACTION_INSTRUCTION, KNOWN_HEADING } from '../memory/extract';
import type { AgentMessage } from '../agent/types';
import type { ChannelRequest, ToolSpec } from '../channels/types';

export interface LocalConversation {
  /** The local route's system message, first in every request of the conversation. */
  system: string;
  tools: ToolSpec[];
  /** The agent's whole history after the turn, private messages included, as the local route sends it. */
  messages: readonly AgentMessage[];
}

/**
 * The request that asks `input`; `whole` means it goes as it is (it must not be capped as a lone
 * transcript is). A conversation with private messages is not laid before the extractor, which must
 * never read them. Where the conversation and the whole transcript would leave the answer no room,
 * the transcript loses its oldest lines (the conversation above holds them); where not even its
 * newest line fits, the extractor is asked with the transcript alone.
 */
export function extractionRequest(input: string, local: LocalConversation | null): { request: ChannelRequest; whole: boolean } {
  const alone = { request: { messages: [{ role: 'user' as const, content: input }] }, whole: false };
  if (!local || local.messages.some((m) => m.private === true)) return alone;
  const head = local.system ? [{ role: 'system' as const, content: local.system }] : [];
  const front = [...head, ...toWireMessages(local.messages)];
  const room = LOCAL_CONTEXT_TOKENS - LOCAL_REPLY_RESERVE - localRequestTokens({ messages: front, tools: local.tools }) - MESSAGE_OVERHEAD_TOKENS;
  const asked = newestThatFits(input, room);
  if (asked === null) return alone;
  return { request: { messages: [...front, { role: 'user', content: asked }], tools: local.tools }, whole: true };
}

/** A speaker's line of the transcript ("用户:…", "Mivo:…"): where a shortened transcript may begin. */
const SPEAKER_LINE = /^(用户|Mivo):/;

/** The input within `room` tokens, its transcript's oldest lines left out as needed; null when it cannot be. */
function newestThatFits(input: string, room: number): string | null {
  if (conservativeTokens(input) <= room) return input;
  const tailAt = [KNOWN_HEADING, EXTRACTION_INSTRUCTION].map((t) => input.indexOf('\n\n' + t)).find((i) => i >= 0) ?? -1;
  if (tailAt < 0) return null;
  const lines = input.slice(0, tailAt).split('\n');
  const tail = input.slice(tailAt);
  for (let from = 1; from < lines.length; from++) {
    if (!SPEAKER_LINE.test(lines[from])) continue;
    const kept = lines.slice(from).join('\n') + tail;
    if (conservativeTokens(kept) <= room) return kept;
  }
  return null;
}
