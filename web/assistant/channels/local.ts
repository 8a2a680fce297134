// The local channel: the model server on the loopback interface, in the same chat-completions form.
import { streamChatCompletions } from './sse';
import { LOCAL_REPLY_RESERVE } from './localTokens';
import { sendModelRequest } from './request';
import type { ModelChannel, Net, StreamTimeouts } from './types';

export const LOCAL_CHAT_PATH = '/v1/chat/completions';
export const LOCAL_MODEL = 'local';

/**
 * A model on the user's own processor may read a long prompt for a while before its first token,
 * so it gets twice the cloud's patience.
 */
export const LOCAL_TIMEOUTS: Readonly<StreamTimeouts> = Object.freeze({ responseMs: 120_000, idleMs: 120_000 });

export interface LocalChannelConfig {
  baseUrl: string;
  net: Net;
  /**
   * The key of the running server's start (`localAiApiKey` of the local model runtime), read for each
   * request: the server refuses requests without it, and a restarted server has a new one.
   */
  apiKey?: () => string | null;
  timeouts?: StreamTimeouts;
}

export function localChannel(config: LocalChannelConfig): ModelChannel {
  const base = config.baseUrl.replace(/\/$/, '');
  const timeouts = config.timeouts ?? LOCAL_TIMEOUTS;
  return {
    kind: 'local',
    stream(request, options) {
      // The reply reserve caps the answer, so a model that loops cannot fill the context.
      const body: Record<string, unknown> = { model: LOCAL_MODEL, messages: request.messages, max_tokens: request.maxTokens ?? LOCAL_REPLY_RESERVE };
      if (request.tools && request.tools.length > 0) body.tools = request.tools;
      body.stream = true;
      body.stream_options = { include_usage: true };
      // Asked for plainly, whatever the server's default: it then reads only what follows the part
      // this request shares with the one before.
      body.cache_prompt = true;
      const headers: Record<string, string> = { 'content-type': 'application/json' };
      const key = config.apiKey?.();
      if (key) headers.authorization = `Bearer ${key}`;
      const answer = sendModelRequest(config.net, base + LOCAL_CHAT_PATH, headers, body, options.signal, timeouts);
      return streamChatCompletions(answer, LOCAL_MODEL, { signal: options.signal, idleMs: timeouts.idleMs });
    },
  };
}
