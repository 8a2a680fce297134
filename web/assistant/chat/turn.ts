// Sending a message and the turn that answers it: refusals, the offline capture, the canned reply
// of a build without any model, and the assistant turn with its cards, gate and endings.
import { CHANGE_OFFLINE_REPLY, asksSomething, asksToChange, mockStream, namesWhen, offlineCapture, offlineReply } from '../../planner/offline';
import { AuthStore } from '../../account/authStore';
import { cloudClient } from '../../account/cloudClient';
import { AppStore } from '../../shell/prefs/appStore';
import { quotaLevel } from '../../shell/prefs/quota';
import { track } from '../../shell/telemetry';
import { recordPerf } from '../../shell/telemetry/perf';
import { push } from '../../shell/toast/toastStore';
import { visibleCards } from '../cards/batch';
import { checkVisibleText } from '../gate/visibleText';
import { registerAskUi, registerConfirmUi } from '../ports/bridges';
import { CLOUD_CONFIGURED, localModelReady } from '../runner/flags';

type Runner = typeof import('../runner/runner');
// The assistant (tools, channels, agent) comes in with the first turn, not with the page.
let runner: Runner | null = null;
const loadRunner = async (): Promise<Runner> => (runner ??= await import('../runner/runner'));
import type { ToolDisplay } from '../tools/framework';
import { foldHistory, interruptPending } from './history';
import { activeSession, current, nextChatId, patch, save, setRunningTurn, updateMessage, updateSession, whenChatRead } from './store';
import { chatErrorText, GATE_CADENCE, INPUT_LIMIT, T, type LocalRouteNote } from './texts';
import type { LocalStartFailure } from '../localAi/runtime';
import type { CaptureForm, ChatMessage, ChatState, ToolCard } from './types';
import { pushReceipts, registerCardUndo } from './cardUndo';

const FIRST_MSG_KEY = 'mivo_first_msg';
const WRITING_TOOLS = new Set(['item', 'slot', 'memory', 'reminder']);

let controller: AbortController | null = null;

/** The refusal check, with its toast; true when the message must not be sent. */
export function refuseSend(state: ChatState, text: string): boolean {
  const refuse = (t: string) => (push({ text: t, icon: 'bell' }), true);
  if ([...text].length > INPUT_LIMIT) return refuse(T.overLimit);
  if (state.sending) {
    const s = activeSession(state);
    const waiting = s?.messages.some((m) => (m.draftState === 'pending' && m.confirmId) || m.ask?.state === 'pending');
    return refuse(waiting ? T.waitingCard : T.stillRunning);
  }
  return false;
}

function localStorageSafe(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

const todayKey = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

/** Whether any model can answer: the cloud in this build, or an installed local model. */
function modelAvailable(): boolean {
  return CLOUD_CONFIGURED || localModelReady();
}

export async function send(text: string, opts: { private?: boolean; replaces?: string } = {}): Promise<boolean | undefined> {
  if (!current().hydrated && (await whenChatRead()) === 'late') {
    // Sent now, it would land in a stand-in session that the stored ones then replace.
    push({ text: T.notReadYet, icon: 'bell' });
    return false;
  }
  if (refuseSend(current(), text)) return false;
  const ls = localStorageSafe();
  try {
    if (ls && !ls.getItem(FIRST_MSG_KEY)) {
      ls.setItem(FIRST_MSG_KEY, '1');
      track('chat_first_message', { channel: AppStore.get().privacyMode ? 'local' : 'cloud' });
    }
  } catch {
    // the first-message mark is best effort
  }
  controller = new AbortController();
  const signal = controller.signal;

  let st = current();
  if (!st.sessions.some((s) => s.id === st.activeId)) {
    console.warn('[chat] 当前会话不在列表里(store 重建或读盘失败),就地建一个,不让这轮蒸发', st.activeId);
    patch({ sessions: [{ id: st.activeId, title: T.newSession, messages: [] }, ...st.sessions] });
    st = current();
  }
  if (!st.hydrated) push({ text: T.notLoaded, icon: 'bell' });

  const isPrivate = opts.private ?? AppStore.get().privacyMode;
  const session = activeSession(st)!;
  const priorUserTurns = session.messages.filter((m) => m.role === 'user').map((m) => m.text);
  const user: ChatMessage = { id: nextChatId(), role: 'user', text, ...(isPrivate ? { private: true as const } : {}) };
  const reply: ChatMessage = { id: nextChatId(), role: 'assistant', text: '', streaming: true, ...(isPrivate ? { private: true as const } : {}) };
  const startedAt = performance.now();
  updateSession(session.id, (s) => ({
    ...s,
    title: s.messages.length === 0 ? [...text].slice(0, 12).join('') : s.title,
    messages: [...s.messages, user, reply],
    updatedAt: Date.now(),
  }));
  patch({ sending: true });
  const sessionId = session.id;
  const running = { sessionId, stop };
  setRunningTurn(running);
  const done = () => {
    patch({ sending: false });
    setRunningTurn(null);
  };
  const setReply = (fn: (m: ChatMessage) => ChatMessage) => updateMessage(sessionId, reply.id, fn);

  // Offline: a phrase with a day or a time is captured as a card, without any model. A change or
  // cancellation of an item that exists is no new record: the local model can make it, and without
  // one the reply says that it cannot be done offline.
  const app = AppStore.get();
  if (app.offline && !asksSomething(text)) {
    if (asksToChange(text)) {
      if (!localModelReady()) {
        setReply((m) => ({ ...m, streaming: false, text: CHANGE_OFFLINE_REPLY }));
        done();
        save();
        return undefined;
      }
    } else {
      const form = captureForm(text);
      if (form) {
        setReply((m) => ({ ...m, streaming: false, offlineForm: form }));
        done();
        save();
        return undefined;
      }
    }
  }

  const authed = AuthStore.get().authed;
  if (quotaLevel(app.quota, authed) === 'out' && app.quotaTrackDay !== todayKey(Date.now())) {
    void AppStore.setPrefs({ quotaTrackDay: todayKey(Date.now()) }).catch(() => {});
    track('quota_exhausted', { from: 'chat', plan: app.quota.plan });
  }

  if (!modelAvailable()) {
    // No model can answer in this build: the canned reply, streamed like one.
    const canned = offlineReply(text);
    for await (const piece of mockStream(canned.text, signal)) setReply((m) => ({ ...m, text: m.text + piece }));
    setReply((m) => ({ ...m, streaming: false, ...(canned.draft ? { draft: canned.draft, draftState: 'pending' as const } : {}) }));
    done();
    save();
    return undefined;
  }
  try {
    return await assistantTurn(text, { sessionId, sessionTitle: activeSession()?.title ?? '', replyId: reply.id, userId: user.id, isPrivate, priorUserTurns, signal, startedAt, replaces: opts.replaces });
  } finally {
    setRunningTurn(null);
  }
}

/** The capture card of a line that names a day or a time: what the parser read, lead and repeat too. */
function captureForm(text: string): CaptureForm | null {
  const draft = namesWhen(text) ? offlineCapture(text) : null;
  const at = draft?.startAt ?? draft?.dueAt;
  if (!draft || !at) return null;
  const form: CaptureForm = {
    kind: draft.kind === 'todo' ? 'todo' : 'event',
    title: draft.title || [...text].slice(0, 40).join(''),
    startAt: at,
    ambiguous: (draft.ambiguous?.length ?? 0) > 0,
  };
  if (draft.endAt) form.endAt = draft.endAt;
  if (draft.remindBeforeMin !== undefined) form.remindBeforeMin = draft.remindBeforeMin;
  if (draft.repeat) form.repeat = draft.repeat;
  if (draft.repeatCustom) form.repeatCustom = draft.repeatCustom;
  return form;
}

interface TurnInfo {
  sessionId: string;
  sessionTitle: string;
  replyId: string;
  userId: string;
  isPrivate: boolean;
  priorUserTurns: string[];
  signal: AbortSignal;
  startedAt: number;
  /** The user message whose turn this one replaces. */
  replaces?: string;
}

async function assistantTurn(text: string, t: TurnInfo): Promise<boolean> {
  let r: Runner | null = null;
  const priv = t.isPrivate ? { private: true as const } : {};
  const append = (m: ChatMessage) => updateSession(t.sessionId, (s) => ({ ...s, messages: [...s.messages, m] }));
  const stopConfirm = registerConfirmUi((confirmId, draft) =>
    append({ id: nextChatId(), role: 'assistant', text: '', draft, draftState: 'pending', confirmId, sourceText: [...text].slice(0, 200).join(''), ...priv }),
  );
  const stopAsk = registerAskUi((id, req) =>
    append({
      id: nextChatId(),
      role: 'assistant',
      text: '',
      sourceText: [...text].slice(0, 200).join(''),
      ...priv,
      ask: {
        id,
        question: req.question,
        options: req.options.map((o) => ({ label: o.label, description: o.description ?? '' })),
        multi: req.multi,
        state: 'pending',
      },
    }),
  );

  const session = () => current().sessions.find((s) => s.id === t.sessionId);
  const history = (session()?.messages ?? []).filter((m) => m.text && !m.streaming);
  const window = foldHistory(history).window.slice(0, -1).map((m) => ({ role: m.role, text: m.text, private: m.private === true }));

  let planned = 0;
  let writingProtocol = false;
  const cards = new Map<string, string>(); // call id → card message id
  let accumulated = '';
  let checkedAt = -1;
  let withheld = false;
  let firstToken = false;

  const withhold = (reason: string, chars: number) => {
    if (withheld) return;
    withheld = true;
    track('reply_withheld', { reason, chars });
    console.warn('[visible-text] 这一轮的正文没有上屏(' + reason + ',' + chars + ' 字)—— 正文不出机、也不写进这条日志');
    updateMessage(t.sessionId, t.replyId, (m) => ({ ...m, text: T.withheld }));
  };
  const gate = () =>
    checkVisibleText(accumulated, { userText: text, promptCorpus: r?.gateCorpus() ?? [], identifiers: r?.gateIdentifiers() ?? [], priorUserTurns: t.priorUserTurns });
  // The last check of what is shown, however the turn ended: stopped and failed replies stay on screen too.
  const finalGate = () => {
    if (withheld || !accumulated) return;
    const result = gate();
    if (!result.ok) withhold(result.reason, result.chars);
  };
  const cardOf = (callId: string) => cards.get(callId);
  const setCard = (callId: string, fn: (m: ChatMessage) => ChatMessage) => {
    const id = cardOf(callId);
    if (id) updateMessage(t.sessionId, id, fn);
  };

  let outcome: boolean;
  try {
    // Loaded inside the turn, so a failed load ends it like any other failure instead of leaving it sending.
    r = await loadRunner();
    await r.runChatTurn(
      text,
      {
        onToolPlan(n) {
          planned += n;
          updateSession(t.sessionId, (s) => ({
            ...s,
            messages: s.messages.map((m) => (m.tool?.turnId === t.replyId ? { ...m, tool: { ...m.tool, batchTotal: planned } } : m)),
          }));
        },
        onToolStart(callId, name) {
          const card: ChatMessage = { id: nextChatId(), role: 'assistant', text: '', tool: { status: 'running', name, turnId: t.replyId, batchTotal: planned }, ...priv };
          cards.set(callId, card.id);
          append(card);
        },
        onToolArgs(callId, _name, args) {
          setCard(callId, (m) => (m.tool ? { ...m, tool: { ...m.tool, args: args as Record<string, unknown> } } : m));
        },
        onToolProtocol(callId, name, errText, userMessage) {
          if (WRITING_TOOLS.has(name)) writingProtocol = true;
          setCard(callId, (m) => (m.tool ? { ...m, tool: { ...m.tool, status: 'protocol', error: errText, errorForUser: userMessage } } : m));
        },
        onToolInterrupted(callId) {
          setCard(callId, (m) => (m.tool?.status === 'running' ? { ...m, tool: { ...m.tool, status: 'interrupted' } } : m));
        },
        onToolEnd(callId, _name, display, failed, failure) {
          if (session()?.deletedAt) {
            // The session went while the call ran: what it wrote gets its receipt, with the undo, where the user now is.
            if (display?.undo && !failed) pushReceipts(T.writtenBeforeDelete(display.title || '助手刚做的那件事'), [display]);
            return;
          }
          const cardMessage = cardOf(callId);
          if (display?.undo && !failed && cardMessage) registerCardUndo(cardMessage, display);
          const id = cardOf(callId);
          const card = id ? session()?.messages.find((m) => m.id === id) : undefined;
          if (!card?.tool) return;
          if (card.tool.status === 'interrupted' && display?.undo && !failed) {
            // Written after all (the stop came while it ran): it shows as done, with its undo.
            setCard(callId, (m) => ({ ...m, tool: { ...m.tool!, status: 'done', display } }));
            return;
          }
          if (card.tool.status !== 'running') {
            setCard(callId, (m) => ({ ...m, tool: { ...m.tool!, display: m.tool!.display ?? display, error: m.tool!.error ?? failure } }));
            return;
          }
          if (failed) {
            // A failed call is never shown as done, even when it left a display behind.
            setCard(callId, (m) => ({ ...m, tool: { ...m.tool!, status: 'failed', error: failure, ...(display ? { display } : {}) } }));
          } else if (display) {
            setCard(callId, (m) => ({ ...m, tool: { ...m.tool!, status: 'done', display } }));
            absorbConfirmation(t);
          } else {
            updateSession(t.sessionId, (s) => ({ ...s, messages: s.messages.filter((m) => m.id !== id) }));
          }
        },
        onDelta(piece) {
          if (!firstToken) {
            firstToken = true;
            const ms = Math.round(performance.now() - t.startedAt);
            track('perf_first_token', { ms });
            recordPerf('first_token', ms, { report: false });
          }
          if (withheld) return;
          accumulated += piece;
          if (checkedAt < 0 || accumulated.length - checkedAt >= GATE_CADENCE) {
            checkedAt = accumulated.length;
            const r = gate();
            if (!r.ok) return withhold(r.reason, r.chars);
          }
          updateMessage(t.sessionId, t.replyId, (m) => ({ ...m, text: m.text + piece }));
        },
      },
      { sessionId: t.sessionId, sessionTitle: t.sessionTitle, private: t.isPrivate, history: window, signal: t.signal, userMessageId: t.userId, replaces: t.replaces },
    );
    finalGate();
    finishReply(t, planned, writingProtocol);
    void AuthStore.syncMe().catch(() => {});
    outcome = true;
  } catch (e) {
    finalGate();
    outcome = await failTurn(t, e, withheld);
  } finally {
    stopConfirm();
    stopAsk();
    track('chat_turn_end', {
      outcome: firstToken ? 'first_token' : t.signal.aborted ? 'stopped_before_first_token' : 'no_first_token',
      ...(firstToken && t.signal.aborted ? { stopped_after: true } : {}),
    });
    updateSession(t.sessionId, interruptPending);
    patch({ sending: false });
    save();
  }
  return outcome;
}

/** The newest accepted confirmation card of the turn, after the user's message, is made redundant by a receipt. */
function absorbConfirmation(t: TurnInfo): void {
  const s = current().sessions.find((x) => x.id === t.sessionId);
  if (!s) return;
  const from = s.messages.findIndex((m) => m.id === t.userId);
  for (let i = s.messages.length - 1; i > from; i--) {
    const m = s.messages[i];
    if (m.draftState === 'accepted' && !m.absorbed) {
      updateMessage(t.sessionId, m.id, (x) => ({ ...x, absorbed: true }));
      return;
    }
  }
}

/**
 * The messages after the turn's user message that are the turn's own: receipts pushed from elsewhere
 * meanwhile (memory extraction of the turn before, a bulk action) are left out, with their head line.
 */
function turnMessages(t: TurnInfo): ChatMessage[] {
  const s = current().sessions.find((x) => x.id === t.sessionId);
  if (!s) return [];
  const from = s.messages.findIndex((m) => m.id === t.userId);
  return ownMessages(s.messages.slice(from + 1), (card) => card.turnId === t.replyId);
}

/** Leaves out the cards that are not `mine` and the head lines of their batches. */
function ownMessages(messages: ChatMessage[], mine: (card: ToolCard) => boolean): ChatMessage[] {
  const foreign = new Set(messages.flatMap((m) => (m.tool && !mine(m.tool) ? [m.tool.turnId] : [])));
  return messages.filter((m) => (m.tool ? mine(m.tool) : !foreign.has(m.id)));
}

function finishReply(t: TurnInfo, planned: number, writingProtocol: boolean): void {
  updateMessage(t.sessionId, t.replyId, (m) => ({ ...m, streaming: false }));
  const msgs = turnMessages(t);
  const reply = msgs.find((m) => m.id === t.replyId);
  if (!reply || reply.text || reply.draft || reply.tool || reply.ask) return;
  const others = msgs.filter((m) => m.id !== t.replyId);
  const shownCards = new Set(visibleCards(others.flatMap((m) => (m.tool ? [m.tool] : []))));
  const otherOutput = others.some(
    (m) =>
      (m.role === 'assistant' && m.text) ||
      (m.draft && !m.absorbed) ||
      m.ask ||
      m.brief ||
      m.offlineForm ||
      (m.tool && m.tool.status !== 'protocol' && shownCards.has(m.tool)),
  );
  if (otherOutput) {
    updateSession(t.sessionId, (s) => ({ ...s, messages: s.messages.filter((m) => m.id !== t.replyId) }));
    return;
  }
  const textNow = t.signal.aborted
    ? T.stoppedNothing
    : planned > 0
      ? writingProtocol
        ? T.emptyProtocol
        : T.emptyAfterTools
      : T.emptyNoTools;
  updateMessage(t.sessionId, t.replyId, (m) => ({ ...m, text: textNow }));
}

async function failTurn(t: TurnInfo, e: unknown, withheld: boolean): Promise<false> {
  const code = String((e as { code?: unknown })?.code ?? '');
  const channel = (e as { channel?: unknown })?.channel === 'local' ? 'local' : 'cloud';
  const failure = (e as { localStart?: LocalStartFailure | null })?.localStart ?? null;
  const local: LocalRouteNote = { failure, canRun: localModelReady() && !failure, privacyMode: AppStore.get().privacyMode };
  let renewed = false;
  if (code.includes('AUTH_EXPIRED')) {
    // Only a refused refresh ends the sign-in; one that failed on the way keeps both tokens.
    const outcome = await cloudClient.renew().catch(() => 'failed' as const);
    renewed = outcome === 'renewed';
    if (outcome === 'refused') await AuthStore.logout();
  }
  const msgs = turnMessages(t);
  const done = msgs.filter((m) => m.tool?.status === 'done' && m.tool.display && !['query', 'search'].includes(String(m.tool.display.action))).length;
  const failed = msgs.filter((m) => m.tool?.status === 'failed').length;
  const stopped = t.signal.aborted;
  const replyText = renewed
    ? T.loginRenewed
    : done > 0
      ? stopped
        ? failed > 0
          ? T.doneStoppedFailed(done, failed)
          : T.doneStopped(done)
        : T.doneNotStopped(done)
      : stopped
        ? failed > 0
          ? T.stoppedFailed(failed)
          : T.stoppedNothing
        : chatErrorText(code, undefined, channel, local);
  // A reply that broke off keeps what arrived, and says under it why it ends there: read alone, the
  // first half of an answer passes for all of it. A stopped one needs no such word; the user stopped it.
  const partial = (m: ChatMessage) => m.text !== '' && !withheld && !stopped && !renewed;
  updateMessage(t.sessionId, t.replyId, (m) => ({
    ...m,
    streaming: false,
    text: partial(m) ? `${m.text}\n\n${done > 0 ? chatErrorText(code, undefined, channel, local) : replyText}` : m.text || replyText,
  }));
  return false;
}

export function stop(): void {
  controller?.abort();
  controller = null;
  runner?.abortChatTurn();
  patch({ sessions: current().sessions.map(interruptPending) });
  save();
}

/** Sends the last user message again; refused when the turn being replaced changed something that stayed. */
export function regenerate(): Promise<boolean | undefined> | undefined {
  const st = current();
  if (st.sending) return undefined;
  const s = activeSession(st);
  if (!s) return undefined;
  let last = -1;
  for (let i = s.messages.length - 1; i >= 0; i--) if (s.messages[i].role === 'user') {
    last = i;
    break;
  }
  if (last < 0) return undefined;
  // A turn's own cards carry no time stamp; pushed receipts do, and are not the turn's work.
  const removed = ownMessages(s.messages.slice(last + 1), (card) => !card.at);
  const kept = removed.some((m) => m.tool?.status === 'done' && !m.tool.undone && m.tool.display && !['query', 'search'].includes(String(m.tool.display.action)));
  if (kept) {
    push({ text: T.regenerateWouldRepeat, icon: 'bell' });
    return undefined;
  }
  const message = s.messages[last];
  updateSession(s.id, (x) => ({ ...x, messages: x.messages.slice(0, last) }));
  // The replaced turn leaves the assistant's memory too, or the model would read it as done already.
  return send(message.text, { private: message.private === true, replaces: message.id });
}

export type { ToolDisplay };
