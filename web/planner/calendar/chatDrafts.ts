// The assistant's still unconfirmed drafts, which the calendar shows as dashed blocks. The chat
// store hands its sessions in through `provideChatSessions` once it runs; until then there are none.
import { readable, type Readable } from 'svelte/store';
import type { ItemDraft } from '../draft';

export type DraftState = 'pending' | 'confirmed' | 'dismissed' | string;

export interface ChatMessageLike {
  id: string;
  draft?: ItemDraft;
  draftState?: DraftState;
}

export interface ChatSessionLike {
  messages: readonly ChatMessageLike[];
}

export interface PendingDraft {
  msgId: string;
  draft: ItemDraft;
}

export function pendingChatDrafts(sessions: readonly ChatSessionLike[]): PendingDraft[] {
  const out: PendingDraft[] = [];
  for (const s of sessions)
    for (const m of s.messages ?? []) if (m.draft && m.draftState === 'pending') out.push({ msgId: m.id, draft: m.draft });
  return out;
}

/** Where a draft sits on the calendar: its start, else its due time; none means it is not shown. */
export function draftTime(draft: Pick<ItemDraft, 'startAt' | 'dueAt'>): string | undefined {
  return draft.startAt || draft.dueAt || undefined;
}

let source: Readable<readonly ChatSessionLike[]> = readable([]);
const listeners = new Set<() => void>();

/** The chat store's sessions; a later call replaces the earlier source. */
export function provideChatSessions(sessions: Readable<readonly ChatSessionLike[]>): void {
  source = sessions;
  for (const l of listeners) l();
}

/** The pending drafts of every session, as a store the views subscribe to. */
export const pendingDrafts: Readable<PendingDraft[]> = {
  subscribe(run) {
    let unsub = source.subscribe((s) => run(pendingChatDrafts(s)));
    const swap = () => {
      unsub();
      unsub = source.subscribe((s) => run(pendingChatDrafts(s)));
    };
    listeners.add(swap);
    return () => {
      listeners.delete(swap);
      unsub();
    };
  },
};
