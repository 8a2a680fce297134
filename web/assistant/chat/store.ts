// The chat store: sessions, the draft, the cards' answers and the pushed cards, persisted under
// "sessions". The running turn lives in turn.ts.
import { get, writable } from 'svelte/store';
import type { ItemDraft } from '../../planner/draft';
import { useSchedule } from '../../planner/store';
import { AppStore } from '../../shell/prefs/appStore';
import { openRepo, SerialWriter, type KvRepo } from '../../shell/store';
import { push } from '../../shell/toast/toastStore';
import { resolveAsk, resolveConfirm } from '../ports/bridges';
import type { ScheduleRepo } from '../ports/types';
import type { ToolDisplay } from '../tools/framework';
import { clipLongReplies, cappedForStorage, interruptPending } from './history';
import { DELETED_RETENTION_DAYS, T, TITLE_MAX } from './texts';
import type { ChatMessage, ChatSession, ChatState } from './types';

export const SESSIONS_KEY = 'sessions';
export const DRAFT_KEY = 'chatDraft';
export const TRIM_AUDIT_KEY = 'trimAudit';
export const CHAT_WRITER_LABEL = '对话';
const DAY_MS = 86_400_000;

const state = writable<ChatState>({ sessions: [], activeId: 's1', sending: false, hydrated: false, draft: '' });
export const chatState = { subscribe: state.subscribe };
export const current = (): ChatState => get(state);
export const patch = (p: Partial<ChatState>): void => state.update((s) => ({ ...s, ...p }));

let counter = 100;
export const nextChatId = (): string => String(++counter);

let repo: KvRepo | null = null;

/** The session of the turn that is running, and its stop; the turn sets it for as long as it runs. */
let runningTurn: { sessionId: string; stop(): void } | null = null;
export function setRunningTurn(turn: { sessionId: string; stop(): void } | null): void {
  runningTurn = turn;
}

// ---- saving ----

async function saveSessions(sessions: ChatSession[]): Promise<void> {
  if (!repo) throw new Error('对话存储没有打开');
  try {
    await repo.set(SESSIONS_KEY, sessions);
  } catch (e) {
    console.error('[chat] 对话保存失败', e);
    throw e;
  }
}

const writer = new SerialWriter<[ChatSession[]], void>(saveSessions, CHAT_WRITER_LABEL);

/** Saves the current sessions now; export and quit call it. Rejects when nothing was written. */
export function flushChat(): Promise<void> {
  const s = current();
  if (!s.hydrated) {
    console.warn('[chat] 还没读完就想写,已拦下');
    return Promise.reject(new Error('对话记录还没读出来,这次没有写盘'));
  }
  const { sessions, clipped } = clipLongReplies(s.sessions);
  if (clipped) {
    console.warn('[chat] 有回话超过本地存储上限,已截断并在正文里标注(上限 32000 字,见 REPLY_MAX_CHARS)');
    patch({ sessions });
  }
  return writer.run(sessions.map((x) => cappedForStorage(x)));
}

export function save(): void {
  void flushChat().catch(() => {});
}

let draftTimer: ReturnType<typeof setTimeout> | null = null;

// ---- hydration ----

function newSessionRecord(title: string = T.newSession): ChatSession {
  return { id: nextChatId(), title, messages: [] };
}

function raiseCounter(sessions: ChatSession[]): void {
  for (const s of sessions) {
    for (const id of [s.id, ...s.messages.map((m) => m.id)]) {
      const n = Number(id);
      if (Number.isInteger(n) && n > counter) counter = n;
    }
  }
}

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/** A stored list with the sessions and messages that cannot be read left out, logged. */
function readSessions(raw: unknown): ChatSession[] | null {
  if (raw === null || raw === undefined) return null;
  if (!Array.isArray(raw)) {
    console.warn('[chat] 存着的对话不是列表,当作没有');
    return [];
  }
  const out: ChatSession[] = [];
  for (const s of raw) {
    if (!isRecord(s) || typeof s.id !== 'string') continue;
    const messages = Array.isArray(s.messages)
      ? (s.messages.filter((m) => isRecord(m) && typeof m.id === 'string' && (m.role === 'user' || m.role === 'assistant')) as unknown as ChatMessage[]).map(
          (m) => ({ ...m, text: typeof m.text === 'string' ? m.text : '' }),
        )
      : [];
    out.push({ ...(s as unknown as ChatSession), title: typeof s.title === 'string' ? s.title : T.newSession, messages });
  }
  return out;
}

function firstLive(sessions: ChatSession[]): ChatSession | undefined {
  return sessions.find((s) => !s.archived && !s.deletedAt);
}

// The one read of this page: sends that come before it (the mini bar's hand-over, an early Enter)
// wait for it, so what they add is not replaced by the stored sessions.
let reading: Promise<void> | null = null;
let markRead!: () => void;
let read = new Promise<void>((resolve) => (markRead = resolve));

/** How long a send waits for the stored sessions before it is refused. */
export const READ_WAIT_MS = 10_000;

/** Once the read has ended: "ready" (stored sessions in), "read-only" (the read failed), or "late" after `waitMs`. */
export function whenChatRead(waitMs: number = READ_WAIT_MS): Promise<'ready' | 'read-only' | 'late'> {
  if (current().hydrated) return Promise.resolve('ready');
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<'late'>((resolve) => (timer = setTimeout(() => resolve('late'), waitMs)));
  const done = read.then(() => (current().hydrated ? ('ready' as const) : ('read-only' as const)));
  return Promise.race([done, late]).finally(() => clearTimeout(timer));
}

export function hydrate(source?: KvRepo, now: () => number = Date.now): Promise<void> {
  if (current().hydrated) return Promise.resolve();
  reading ??= load(source, now).finally(() => markRead());
  return reading;
}

async function load(source: KvRepo | undefined, now: () => number): Promise<void> {
  try {
    const r = source ?? (await openRepo());
    const draft = await r.get<unknown>(DRAFT_KEY);
    const stored = readSessions(await r.get<unknown>(SESSIONS_KEY));
    if ((await r.get(TRIM_AUDIT_KEY)) === null) {
      await r.set(TRIM_AUDIT_KEY, { since: new Date(now()).toISOString(), trusted: stored === null || stored.length === 0 });
    }
    repo = r;
    // A draft typed (or handed over by the mini bar) while the read ran is newer than the stored one.
    const typed = current().draft;
    const draftText = typed || (typeof draft === 'string' ? draft : '');
    if (typed) void r.set(DRAFT_KEY, typed).catch((e) => console.warn('[chat] 草稿没存上', e));
    if (stored && stored.length) {
      raiseCounter(stored);
      let sessions = stored
        .map(interruptPending)
        .filter((s) => !s.deletedAt || now() - Date.parse(s.deletedAt) < DELETED_RETENTION_DAYS * DAY_MS);
      if (sessions.length === 0) sessions = [newSessionRecord()];
      const active = firstLive(sessions) ?? sessions[0];
      patch({ sessions, activeId: active.id, hydrated: true, draft: draftText });
      return;
    }
    patch({ sessions: [{ id: 's1', title: T.firstSession, messages: [] }], activeId: 's1', hydrated: true, draft: draftText });
    save();
  } catch (e) {
    console.error('[chat] 读取失败,本次进入只读', e);
  }
}

// ---- session actions ----

export const activeSession = (s: ChatState = current()): ChatSession | undefined => s.sessions.find((x) => x.id === s.activeId);

export function updateSession(id: string, fn: (s: ChatSession) => ChatSession): void {
  state.update((s) => ({ ...s, sessions: s.sessions.map((x) => (x.id === id ? fn(x) : x)) }));
}

export function updateMessage(sessionId: string, messageId: string, fn: (m: ChatMessage) => ChatMessage): void {
  updateSession(sessionId, (s) => ({ ...s, messages: s.messages.map((m) => (m.id === messageId ? fn(m) : m)) }));
}

/** Finds the session holding a message. */
export function sessionOf(messageId: string): ChatSession | undefined {
  return current().sessions.find((s) => s.messages.some((m) => m.id === messageId));
}

export function setActive(id: string): void {
  if (current().sessions.some((s) => s.id === id)) patch({ activeId: id });
}

export function setDraft(text: string): void {
  patch({ draft: text });
  if (draftTimer) clearTimeout(draftTimer);
  draftTimer = setTimeout(() => {
    draftTimer = null;
    if (repo) void repo.set(DRAFT_KEY, current().draft).catch((e) => console.warn('[chat] 草稿没存上', e));
  }, 300);
}

export function newSession(): string {
  const s = newSessionRecord();
  state.update((st) => ({ ...st, sessions: [s, ...st.sessions], activeId: s.id }));
  return s.id;
}

export function renameSession(id: string, title: string): void {
  const t = [...title.trim()].slice(0, TITLE_MAX).join('');
  if (!t) return;
  updateSession(id, (s) => ({ ...s, title: t }));
  save();
}

function moveActiveOff(id: string): void {
  const s = current();
  if (s.activeId !== id) return;
  const next = firstLive(s.sessions);
  if (next) patch({ activeId: next.id });
  else {
    const fresh = newSessionRecord();
    state.update((st) => ({ ...st, sessions: [fresh, ...st.sessions], activeId: fresh.id }));
  }
}

export function archiveSession(id: string, flag: boolean): void {
  updateSession(id, (s) => ({ ...s, archived: flag }));
  if (flag) moveActiveOff(id);
  save();
}

export function deleteSession(id: string, now: () => number = Date.now): void {
  const s = current().sessions.find((x) => x.id === id);
  if (!s || s.deletedAt) return;
  // A turn of a deleted session has nobody to answer: it stops, and the next session can send at once.
  if (runningTurn?.sessionId === id) runningTurn.stop();
  updateSession(id, (x) => ({ ...x, deletedAt: new Date(now()).toISOString() }));
  moveActiveOff(id);
  save();
  push({ text: T.deleted(s.title), icon: 'undo', actionLabel: '撤销', undo: true, onAction: () => restoreSession(id) });
}

export function restoreSession(id: string): void {
  const s = current().sessions.find((x) => x.id === id);
  if (!s?.deletedAt) return;
  updateSession(id, (x) => {
    const { deletedAt: _gone, ...rest } = x;
    return rest;
  });
  patch({ activeId: id });
  save();
}

export function purgeSession(id: string): void {
  const s = current().sessions.find((x) => x.id === id);
  if (!s?.deletedAt) return;
  const wasActive = current().activeId === id;
  state.update((st) => {
    const sessions = st.sessions.filter((x) => x.id !== id);
    return { ...st, sessions: sessions.length ? sessions : [newSessionRecord()] };
  });
  if (wasActive || !activeSession()) patch({ activeId: current().sessions[0].id });
  save();
  push({ text: T.purged(s.title), icon: 'undo', actionLabel: '撤销', undo: true, onAction: () => restoreSessionExact(s) });
}

export function restoreSessionExact(session: ChatSession): void {
  if (current().sessions.some((x) => x.id === session.id)) return;
  state.update((st) => ({ ...st, sessions: [session, ...st.sessions] }));
  save();
}

export function markToolUndone(messageId: string): void {
  const s = sessionOf(messageId);
  if (!s) return;
  updateMessage(s.id, messageId, (m) => (m.tool ? { ...m, tool: { ...m.tool, undone: true } } : m));
  save();
}

/** The offline capture card saved its item: the card stays locked however often it is drawn. */
export function markCaptureSaved(messageId: string, itemId: string): void {
  const s = sessionOf(messageId);
  if (!s) return;
  updateMessage(s.id, messageId, (m) => (m.offlineForm ? { ...m, offlineForm: { ...m.offlineForm, savedId: itemId } } : m));
  save();
}

export function setToolOpen(messageId: string, open: boolean): void {
  const s = sessionOf(messageId);
  if (!s) return;
  updateMessage(s.id, messageId, (m) => (m.tool ? { ...m, tool: { ...m.tool, open } } : m));
  save();
}

// ---- answers to cards ----

export function answerAsk(messageId: string, picked: string[]): void {
  const s = sessionOf(messageId);
  const m = s?.messages.find((x) => x.id === messageId);
  if (!s || !m?.ask || m.ask.state !== 'pending') return;
  const answered = picked.length > 0;
  const took = resolveAsk(m.ask.id, answered ? { answered: true, picked } : { answered: false });
  if (!took) {
    updateMessage(s.id, messageId, (x) => ({ ...x, ask: { ...x.ask!, state: 'interrupted' } }));
    push({ text: T.turnOver, icon: 'bell' });
  } else {
    updateMessage(s.id, messageId, (x) => ({ ...x, ask: { ...x.ask!, state: answered ? 'answered' : 'skipped', picked } }));
  }
  save();
}

export async function decideDraft(messageId: string, accepted: boolean, finalDraft?: ItemDraft): Promise<void> {
  const s = sessionOf(messageId);
  const m = s?.messages.find((x) => x.id === messageId);
  if (!s || !m?.draft || m.draftState !== 'pending') return;
  const draft = finalDraft ?? m.draft;
  if (finalDraft) updateMessage(s.id, messageId, (x) => ({ ...x, draft: finalDraft }));
  if (m.confirmId) {
    const took = resolveConfirm(m.confirmId, accepted && finalDraft ? { accepted: true, final: finalDraft } : { accepted: false });
    if (!took) {
      updateMessage(s.id, messageId, (x) => ({ ...x, draftState: 'interrupted' }));
      push({ text: T.turnOver, icon: 'bell' });
      save();
      return;
    }
  } else if (accepted && finalDraft) {
    if (draft.kind === 'memory') await rememberDraft(draft);
    else useSchedule.addDraft(draft);
  }
  updateMessage(s.id, messageId, (x) => ({ ...x, draftState: accepted ? 'accepted' : 'dismissed' }));
  save();
}

async function rememberDraft(draft: ItemDraft): Promise<void> {
  // The assistant's ports load with the first turn, or here, not at start.
  let repoPort: ScheduleRepo;
  let id = '';
  try {
    repoPort = (await import('../ports/buildPorts')).buildPorts().repo;
    id = await repoPort.addMemory(draft.title);
  } catch (e) {
    push({ text: `这条没记住: ${e instanceof Error ? e.message : String(e)}`, icon: 'bell' });
    return;
  }
  if (!id) {
    push({ text: '这条没记住 —— 记忆现在写不进去', icon: 'bell' });
    return;
  }
  if (AppStore.get().privacyMode) {
    push({ text: T.rememberedPrivate, icon: 'check', actionLabel: '撤销', undo: true, onAction: () => repoPort.deleteMemory(id) });
  } else {
    push({ text: T.remembered, icon: 'check' });
  }
}

// ---- cards pushed from elsewhere ----

/** Answers the receipt cards it appended (none when there is no session). */
export function pushUiBatch(text: string, displays: ToolDisplay[], now: () => number = Date.now): ChatMessage[] {
  const st = current();
  const s = activeSession(st) ?? st.sessions[0];
  if (!s) return [];
  const head: ChatMessage = { id: nextChatId(), role: 'assistant', text };
  const at = new Date(now()).toISOString();
  const cards: ChatMessage[] = displays.map((display) => ({
    id: nextChatId(),
    role: 'assistant',
    text: '',
    tool: { status: 'done', name: 'item', turnId: head.id, batchTotal: displays.length, display, at },
  }));
  updateSession(s.id, (x) => ({ ...x, messages: [...x.messages, head, ...cards], updatedAt: now() }));
  save();
  return cards;
}

/** The day a brief card belongs to, as a stable local date text. */
export const briefDayOf = (ms: number): string => new Date(ms).toDateString();

/** Answers whether the active session shows today's card of that kind (pushed now or before). */
export function pushBrief(kind: 'morning' | 'review', time: string, now: () => number = Date.now): boolean {
  const s = activeSession();
  if (!s) return false;
  const day = briefDayOf(now());
  if (s.messages.some((m) => m.brief?.kind === kind && m.briefDay === day)) return true;
  const card: ChatMessage = { id: nextChatId(), role: 'assistant', text: '', brief: { kind, time }, briefDay: day };
  updateSession(s.id, (x) => ({ ...x, messages: [...x.messages, card], updatedAt: now() }));
  save();
  return true;
}

/** Tests: an empty, unhydrated store and a fresh counter. */
export function resetChatStore(): void {
  counter = 100;
  repo = null;
  if (draftTimer) clearTimeout(draftTimer);
  draftTimer = null;
  reading = null;
  read = new Promise<void>((resolve) => (markRead = resolve));
  state.set({ sessions: [], activeId: 's1', sending: false, hydrated: false, draft: '' });
  runningTurn = null;
}
