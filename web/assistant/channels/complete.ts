// One-shot completion for summaries and memory extraction: the streamed text joined, or null.
import { capSummaryInput } from './wire';
import type { ChannelOptions, ChannelRequest, ModelChannel } from './types';

export const STREAM_ERROR_TEXT = 'stream error';

/**
 * Never throws: a failure calls `onError` with its text and answers null. The input is capped as a
 * summariser's is, unless `whole`: a request that repeats a conversation's front must go unchanged.
 */
export async function completeOnce(channel: ModelChannel, request: ChannelRequest, options: ChannelOptions, onError: (message: string) => void, whole = false): Promise<string | null> {
  try {
    const stream = channel.stream(whole ? request : { ...request, messages: capSummaryInput(request.messages) }, options);
    let text = '';
    for await (const event of stream) {
      if (event.type === 'text_delta') text += event.delta;
      else if (event.type === 'error') {
        onError(event.error.errorMessage || STREAM_ERROR_TEXT);
        return null;
      }
    }
    const trimmed = text.trim();
    return trimmed === '' ? null : trimmed;
  } catch (err) {
    onError(err instanceof Error ? err.message : String(err));
    return null;
  }
}
