// Sending one model request. A request that fails before any answer (unreachable network, a stop
// before the first byte, a model that never begins to answer) becomes a synthetic JSON answer, so
// the streaming client reports it like any failed status.
import type { Net, StreamTimeouts } from './types';

export const UNREACHABLE_TEXT = '网络不可达';
export const DEFAULT_TIMEOUTS: Readonly<StreamTimeouts> = Object.freeze({ responseMs: 60_000, idleMs: 60_000 });
export const responseTimeoutText = (ms: number): string => `模型 ${Math.round(ms / 1000)} 秒没有回应`;

export function jsonResponse(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
}

/**
 * POSTs `body` as JSON. The returned promise never rejects: a fetch failure answers 502
 * GATEWAY_UNAVAILABLE with the failure's message, a response that takes longer than `responseMs`
 * answers 504 GATEWAY_TIMEOUT. The caller's signal keeps cancelling the body read afterwards.
 */
export async function sendModelRequest(net: Net, url: string, headers: Record<string, string>, body: unknown, signal: AbortSignal | undefined, timeouts: StreamTimeouts): Promise<Response> {
  const inner = new AbortController();
  const forward = () => inner.abort(signal?.reason);
  if (signal?.aborted) forward();
  else signal?.addEventListener('abort', forward, { once: true });
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    inner.abort(new DOMException(responseTimeoutText(timeouts.responseMs), 'TimeoutError'));
  }, timeouts.responseMs);
  // Called unbound: the page's fetch refuses to run as a method of any other object.
  const send = net.fetch;
  try {
    return await send(url, { method: 'POST', headers, body: JSON.stringify(body), signal: inner.signal });
  } catch (err) {
    if (timedOut) return jsonResponse(504, { code: 'GATEWAY_TIMEOUT', message: responseTimeoutText(timeouts.responseMs) });
    const message = err instanceof Error && err.message ? err.message : UNREACHABLE_TEXT;
    return jsonResponse(502, { code: 'GATEWAY_UNAVAILABLE', message });
  } finally {
    clearTimeout(timer);
  }
}
