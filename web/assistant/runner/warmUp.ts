// The cache warm-up after a local turn. The local server keeps one prompt in its one slot, and the
// next turn opens with the conversation as it stands now; but the turn's note rode on its newest
// user message, which the next turn sends without it, so the slot's prompt and the next request
// parted at that message and the server read everything after it again. A request that is the next
// turn's front byte for byte (the system message, the tools, every message as the next turn sends
// it, then a user message holding the note as read now, without his words) and asks for a single
// token leaves exactly that in the slot: the next turn reads only what changed in the note (its time
// line) and his own words. Its answer is thrown away; it only ever goes to the local server. Ending
// on a user message, it is an ordinary request to the server, not an assistant message to continue.
import { COMPANION_TASK } from '../channels/contract';
import { turnNoteHead } from '../channels/routed';
import { toWireMessages } from '../channels/wire';
import type { ChannelRequest, ModelChannel } from '../channels/types';
import type { LocalConversation } from './extractionRequest';

/** One token: the real server keeps the prompt in the slot whatever it generates, and must generate something. */
export const WARM_UP_TOKENS = 1;

/** The next turn's front, as it will send it, with the note it will most likely carry, asking for one token. */
export function warmUpRequest(local: LocalConversation, note: string): ChannelRequest {
  const head = local.system ? [{ role: 'system' as const, content: local.system }] : [];
  const said = note ? [{ role: 'user' as const, content: turnNoteHead(note) }] : [];
  return { messages: [...head, ...toWireMessages(local.messages), ...said], tools: local.tools, maxTokens: WARM_UP_TOKENS };
}

/**
 * Sends the warm-up and reads its answer to the end, so the server is not cut off mid-prompt unless
 * `signal` says so. Never throws: a warm-up that fails costs the next turn only what it cost before.
 */
export async function warmUp(channel: ModelChannel, request: ChannelRequest, signal: AbortSignal): Promise<void> {
  const quiet = (why: string) => {
    if (!signal.aborted) console.info('[local] 预热缓存没成(下一轮照常,只是多读一遍对话):', why);
  };
  try {
    const events = channel.stream(request, { task: COMPANION_TASK, turnId: crypto.randomUUID(), signal });
    for await (const event of events) if (event.type === 'error') return quiet(event.error.errorMessage || 'stream error');
  } catch (e) {
    quiet(e instanceof Error ? e.message : String(e));
  }
}
