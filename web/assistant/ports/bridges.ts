// The confirmation and question bridges between the tools and the chat: a tool asks, the chat shows
// a card, the user's answer comes back through `resolveConfirm` / `resolveAsk`. One page, one of each,
// with one counter shared by both. A request nobody can see is answered at once (declined or
// unanswered); a request still open when the turn is stopped is answered the same way, so no turn
// waits for ever on a card that will never be pressed.
import type { ItemDraft } from '../../planner/draft';
import type { AgentPorts, AskAnswer, AskChoice, ConfirmAnswer } from './types';

export type ConfirmListener = (id: string, draft: ItemDraft) => void;
export type AskListener = (id: string, request: { question: string; options: AskChoice[]; multi: boolean }) => void;

let counter = 0;
let confirmUi: ConfirmListener | null = null;
let askUi: AskListener | null = null;
const pendingConfirms = new Map<string, (answer: ConfirmAnswer) => void>();
const pendingAsks = new Map<string, (answer: AskAnswer) => void>();
let receiptSink: AgentPorts['receipt'] | null = null;

/** The chat store hands in its receipt batches here (`pushUiBatch`); ports built afterwards carry it. */
export function setReceiptSink(cards: ((text: string, displays: unknown[]) => void) | null): void {
  receiptSink = cards ? { cards } : null;
}

export const currentReceiptSink = (): AgentPorts['receipt'] | null => receiptSink;

export function registerConfirmUi(listener: ConfirmListener): () => void {
  confirmUi = listener;
  return () => {
    if (confirmUi === listener) confirmUi = null;
  };
}

export function registerAskUi(listener: AskListener): () => void {
  askUi = listener;
  return () => {
    if (askUi === listener) askUi = null;
  };
}

function pend<A>(map: Map<string, (a: A) => void>, id: string, stopped: A, signal?: AbortSignal): Promise<A> {
  return new Promise<A>((resolve) => {
    if (signal?.aborted) return resolve(stopped);
    const onAbort = () => {
      if (map.delete(id)) resolve(stopped);
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    map.set(id, (answer) => {
      signal?.removeEventListener('abort', onAbort);
      resolve(answer);
    });
  });
}

export function requestConfirm(draft: ItemDraft, signal?: AbortSignal): Promise<ConfirmAnswer> {
  const id = 'cf' + ++counter;
  if (!confirmUi) return Promise.resolve({ accepted: false, reason: 'no-ui' });
  const answer = pend<ConfirmAnswer>(pendingConfirms, id, { accepted: false, reason: 'stopped' }, signal);
  if (!signal?.aborted) {
    try {
      confirmUi(id, draft);
    } catch (err) {
      console.warn('[confirm] 确认卡片没能显示', err);
      settle(pendingConfirms, id, { accepted: false, reason: 'no-ui' });
    }
  }
  return answer;
}

export function requestAsk(question: string, options: AskChoice[], multi: boolean, signal?: AbortSignal): Promise<AskAnswer> {
  const id = 'ask' + ++counter;
  if (!askUi) return Promise.resolve({ answered: false });
  const answer = pend<AskAnswer>(pendingAsks, id, { answered: false }, signal);
  if (!signal?.aborted) {
    try {
      askUi(id, { question, options, multi });
    } catch (err) {
      console.warn('[ask] 提问卡片没能显示', err);
      settle(pendingAsks, id, { answered: false });
    }
  }
  return answer;
}

function settle<A>(map: Map<string, (a: A) => void>, id: string, answer: A): boolean {
  const resolve = map.get(id);
  if (!resolve) return false;
  map.delete(id);
  resolve(answer);
  return true;
}

/** Answers a pending confirmation; false when no such request is pending. */
export function resolveConfirm(id: string, decision: ConfirmAnswer): boolean {
  return settle(pendingConfirms, id, decision);
}

/** Answers a pending question; false when no such request is pending. */
export function resolveAsk(id: string, answer: AskAnswer): boolean {
  return settle(pendingAsks, id, answer);
}

/** Answers every open request as declined / unanswered; for a stopped turn. Answers how many. */
export function settlePendingRequests(): number {
  let n = 0;
  for (const id of [...pendingConfirms.keys()]) if (settle(pendingConfirms, id, { accepted: false, reason: 'stopped' })) n++;
  for (const id of [...pendingAsks.keys()]) if (settle(pendingAsks, id, { answered: false })) n++;
  return n;
}

/** Ids of the requests still waiting, confirmations first. */
export const pendingRequestIds = (): string[] => [...pendingConfirms.keys(), ...pendingAsks.keys()];
