// The chat store: sessions, the running turn, the cards and the pushed receipts.
import { derived, readable } from 'svelte/store';
import { provideChatSessions } from '../../planner/calendar/chatDrafts';
import { connectChatSend } from '../../planner/menus/chatPort';
import { setBriefSink } from '../../planner/reminders';
import { setReceiptSink } from '../ports/bridges';
import type { ToolDisplay } from '../tools/framework';
import { pushReceipts } from './cardUndo';
import * as store from './store';
import * as turn from './turn';
import { connectUiBatch } from './uiBatch';

export * from './types';
export * from './texts';
export { foldHistory, interruptPending } from './history';
export { flushChat, chatState, SESSIONS_KEY, DRAFT_KEY, TRIM_AUDIT_KEY, briefDayOf } from './store';
export { refuseSend } from './turn';
export { undoToolCard } from './cardUndo';

export const useChat = {
  subscribe: store.chatState.subscribe,
  get: store.current,
  active: derived(store.chatState, (s) => store.activeSession(s)),
  hydrate: store.hydrate,
  setActive: store.setActive,
  setDraft: store.setDraft,
  newSession: store.newSession,
  renameSession: store.renameSession,
  archiveSession: store.archiveSession,
  deleteSession: store.deleteSession,
  restoreSession: store.restoreSession,
  purgeSession: store.purgeSession,
  restoreSessionExact: store.restoreSessionExact,
  send: turn.send,
  stop: turn.stop,
  regenerate: turn.regenerate,
  answerAsk: store.answerAsk,
  decideDraft: store.decideDraft,
  markToolUndone: store.markToolUndone,
  setToolOpen: store.setToolOpen,
  markCaptureSaved: store.markCaptureSaved,
  pushUiBatch: pushReceipts,
  pushBrief: store.pushBrief,
};

/**
 * The main window's chat takes the receipts of bulk actions and memory extraction, the brief cards
 * and the lines typed into an item menu from now on, and hands its sessions to the calendar for
 * their pending drafts: connected by the layout, so that until then those still show as toasts.
 * Answers the disconnect.
 */
export function connectChatSinks(): () => void {
  const batch = (text: string, displays: unknown[]) => pushReceipts(text, displays as ToolDisplay[]);
  setReceiptSink(batch);
  const stopUi = connectUiBatch((text, displays) => batch(text, displays));
  setBriefSink((kind, time) => store.pushBrief(kind, time));
  // The refusal (a turn still running) is decided before the turn starts, so the menu knows at once
  // whether to close or to keep the line.
  connectChatSend((text) => {
    if (turn.refuseSend(store.current(), text)) return false;
    void turn.send(text);
    return true;
  });
  // The calendar draws the drafts still waiting in any session as dashed blocks.
  provideChatSessions(derived(store.chatState, (s) => s.sessions));
  return () => {
    setReceiptSink(null);
    stopUi();
    setBriefSink(null);
    connectChatSend(null);
    provideChatSessions(readable([]));
  };
}
