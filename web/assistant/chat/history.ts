// What the stored sessions keep, and what the turn runner is handed of them.
import { HISTORY_WINDOW, REPLY_MAX_CHARS, SESSION_CAP_BYTES, T } from './texts';
import type { ChatMessage, ChatSession } from './types';

export interface Folded {
  window: ChatMessage[];
  digest: string | null;
  folded: number;
}

export function foldHistory(messages: readonly ChatMessage[]): Folded {
  if (messages.length <= HISTORY_WINDOW) return { window: [...messages], digest: null, folded: 0 };
  const older = messages.slice(0, messages.length - HISTORY_WINDOW);
  const users = older.filter((m) => m.role === 'user');
  const digest = users.length
    ? `[更早的 ${older.length} 条已折叠,这是我先前问过的:\n${users
        .slice(-8)
        .map((m) => `· ${[...m.text].slice(0, 40).join('')}`)
        .join('\n')}]`
    : null;
  return { window: messages.slice(-HISTORY_WINDOW), digest, folded: older.length };
}

export function utf8Bytes(text: string): number {
  let n = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    n += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  return n;
}

/** Message texts over the storage limit, cut with the note; answers whether any was cut. */
export function clipLongReplies(sessions: ChatSession[]): { sessions: ChatSession[]; clipped: boolean } {
  let clipped = false;
  const out = sessions.map((s) => {
    if (!s.messages.some((m) => m.text.length > REPLY_MAX_CHARS)) return s;
    clipped = true;
    return { ...s, messages: s.messages.map((m) => (m.text.length > REPLY_MAX_CHARS ? { ...m, text: m.text.slice(0, REPLY_MAX_CHARS) + T.clipped } : m)) };
  });
  return { sessions: out, clipped };
}

/** The copy of a session that is written: its oldest messages left out past the size cap. */
export function cappedForStorage(s: ChatSession, cap: number = SESSION_CAP_BYTES): ChatSession {
  if (utf8Bytes(JSON.stringify(s.messages)) <= cap) return s;
  let size = 2;
  let keepFrom = s.messages.length;
  for (let i = s.messages.length - 1; i >= 0; i--) {
    const add = utf8Bytes(JSON.stringify(s.messages[i])) + 1;
    if (size + add > cap && i !== s.messages.length - 1) break;
    size += add;
    keepFrom = i;
  }
  return { ...s, messages: s.messages.slice(keepFrom), trimmed: (s.trimmed ?? 0) + keepFrom };
}

/** Whatever a previous run or a stopped turn left open becomes interrupted. */
export function interruptPending(s: ChatSession): ChatSession {
  let changed = false;
  const messages = s.messages.map((m) => {
    let next = m;
    if (m.streaming) next = { ...next, streaming: false };
    if (m.draftState === 'pending' && m.confirmId) next = { ...next, draftState: 'interrupted' };
    if (m.tool?.status === 'running') next = { ...next, tool: { ...m.tool, status: 'interrupted' } };
    if (m.ask?.state === 'pending') next = { ...next, ask: { ...m.ask, state: 'interrupted' } };
    if (next !== m) changed = true;
    return next;
  });
  return changed ? { ...s, messages } : s;
}
