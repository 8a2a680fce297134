import { EV_ADD_DRAFT, EV_ADD_DRAFT_DONE } from './events';
import type { Unlisten } from './types';

// The mini window never writes data: it asks the main window to add an item and waits for the
// answer. Both windows receive every broadcast, so a reply is matched to its request by `reqId` alone.

export const MINI_ADD_TIMEOUT_MS = 3000;
export const MINI_ADD_TIMEOUT = 'MINI_ADD_TIMEOUT';
export const MINI_ADD_FAILED = 'MINI_ADD_FAILED';
const ERROR_MAX_CHARS = 120;

export interface MiniAddRequest {
  reqId: string;
  draft: unknown;
  source: unknown;
}

export type MiniAddReply = { reqId: string; id: string } | { reqId: string; error: string } | { reqId: string };

export interface EventPort {
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
  emit(event: string, payload: unknown): Promise<void>;
}

export function makeReqId(now: number = Date.now(), random: number = Math.random()): string {
  return 'req-' + now + '-' + random.toString(36).slice(2, 8);
}

function field(payload: unknown, key: string): unknown {
  return payload !== null && typeof payload === 'object' ? (payload as Record<string, unknown>)[key] : undefined;
}

/** `addDraftInMain` of the native platform: resolves with the new id, rejects with an Error. */
export function requestAdd(port: EventPort, draft: unknown, source: unknown): Promise<string> {
  const reqId = makeReqId();
  return new Promise<string>((resolve, reject) => {
    let settled = false;
    let off: Unlisten = () => {};
    const settle = (fn: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      off();
      fn();
    };
    const timer = setTimeout(() => settle(() => reject(new Error(MINI_ADD_TIMEOUT))), MINI_ADD_TIMEOUT_MS);
    off = port.listen(EV_ADD_DRAFT_DONE, (reply) => {
      if (settled || field(reply, 'reqId') !== reqId) return;
      const id = field(reply, 'id');
      const error = field(reply, 'error');
      settle(() => {
        if (typeof id === 'string' && id) resolve(id);
        else reject(new Error(typeof error === 'string' && error ? error : MINI_ADD_FAILED));
      });
    });
    const request: MiniAddRequest = { reqId, draft, source };
    // A request that never left this window cannot be answered: fail now rather than at the timeout.
    port.emit(EV_ADD_DRAFT, request).catch((e) => settle(() => reject(new Error(String(e) || MINI_ADD_FAILED))));
  });
}

function errorText(e: unknown): string {
  let text: string;
  try {
    text = String(e);
  } catch {
    text = MINI_ADD_FAILED;
  }
  return Array.from(text).slice(0, ERROR_MAX_CHARS).join('');
}

export type AddResult = string | null | undefined;

function replyOf(reqId: string, id: AddResult): MiniAddReply {
  return typeof id === 'string' && id ? { reqId, id } : { reqId };
}

/**
 * `onAddDraftFromMini` of the native platform. A synchronous add runs inside the listener, so the
 * store has changed before the reply leaves; an add that must first wait (the store is still being
 * read) answers once it has settled, with the id or with the reason it refused.
 */
export function answerAdds(port: EventPort, add: (draft: unknown, source: unknown) => AddResult | Promise<AddResult>): Unlisten {
  const send = (reply: MiniAddReply) => port.emit(EV_ADD_DRAFT_DONE, reply).catch((e) => console.warn('[platform] 回复迷你条失败', e));
  return port.listen(EV_ADD_DRAFT, (request) => {
    const reqId = field(request, 'reqId');
    if (typeof reqId !== 'string' || !reqId) return;
    let result: AddResult | Promise<AddResult>;
    try {
      result = add(field(request, 'draft'), field(request, 'source'));
    } catch (e) {
      void send({ reqId, error: errorText(e) });
      return;
    }
    if (result instanceof Promise) {
      result.then(
        (id) => void send(replyOf(reqId, id)),
        (e) => void send({ reqId, error: errorText(e) }),
      );
    } else {
      void send(replyOf(reqId, result));
    }
  });
}
