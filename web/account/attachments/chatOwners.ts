// Which chat owners still exist, as the chat store tells once it has read its sessions: the ids of
// the messages that carry files, and the composer's draft. Until it tells (not read yet, or a
// window without a chat), nothing owned by the chat is cleaned up.
export const CHAT_DRAFT_OWNER = 'draft';

export type ChatOwnerSource = () => ReadonlySet<string> | null;

let source: ChatOwnerSource | null = null;

/** The chat store hands in its answer; returns the disconnect function. */
export function provideChatOwners(next: ChatOwnerSource): () => void {
  source = next;
  return () => {
    if (source === next) source = null;
  };
}

/** The live chat owner ids, or null when they cannot be told. */
export function liveChatOwners(): ReadonlySet<string> | null {
  try {
    return source ? source() : null;
  } catch {
    return null;
  }
}

const shrinkListeners = new Set<() => void>();

/** The chat tells that messages left it for good (a session purged), so files may be free now. */
export function chatOwnersShrank(): void {
  for (const fn of [...shrinkListeners]) fn();
}

/** The clean-up listens for that; returns the function that stops listening. */
export function onChatOwnersShrank(fn: () => void): () => void {
  shrinkListeners.add(fn);
  return () => shrinkListeners.delete(fn);
}
