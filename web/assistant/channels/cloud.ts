// The cloud channel: the maker's chat gateway. A 401 gets one token refresh and, when it worked,
// one retry with the token as it now stands and a fresh request id.
import { streamChatCompletions } from './sse';
import { DEFAULT_TIMEOUTS, sendModelRequest } from './request';
import { CHAT_ALIAS } from './contract';
import type { ChannelOptions, ChannelRequest, ModelChannel, Net, StreamTimeouts } from './types';

export const CLOUD_CHAT_PATH = '/v1/ai/chat';

export interface CloudChannelConfig {
  baseUrl: string;
  /** The current access token, or none. */
  token(): string | null | undefined | Promise<string | null | undefined>;
  refresh?: () => Promise<boolean>;
  net: Net;
  timeouts?: StreamTimeouts;
}

async function refreshed(refresh: (() => Promise<boolean>) | undefined): Promise<boolean> {
  if (!refresh) return false;
  try {
    return (await refresh()) === true;
  } catch {
    return false;
  }
}

export function cloudChannel(config: CloudChannelConfig): ModelChannel {
  const base = config.baseUrl.replace(/\/$/, '');
  const timeouts = config.timeouts ?? DEFAULT_TIMEOUTS;

  async function send(request: ChannelRequest, options: ChannelOptions): Promise<Response> {
    const model = options.alias ?? CHAT_ALIAS;
    const body: Record<string, unknown> = { model, messages: request.messages };
    if (request.tools && request.tools.length > 0) body.tools = request.tools;
    if (request.context !== undefined) body.context = request.context;
    const headers = async () => ({
      'content-type': 'application/json',
      authorization: `Bearer ${(await config.token()) ?? ''}`,
      'x-mivo-task': options.task,
      'x-mivo-turn': options.turnId,
      'x-request-id': crypto.randomUUID(),
    });
    const url = base + CLOUD_CHAT_PATH;
    const first = await sendModelRequest(config.net, url, await headers(), body, options.signal, timeouts);
    if (first.status !== 401 || !(await refreshed(config.refresh))) return first;
    await first.body?.cancel().catch(() => {});
    return sendModelRequest(config.net, url, await headers(), body, options.signal, timeouts);
  }

  return {
    kind: 'cloud',
    stream: (request, options) => streamChatCompletions(send(request, options), options.alias ?? CHAT_ALIAS, { signal: options.signal, idleMs: timeouts.idleMs }),
  };
}
