// The chat screen's pure rules: send mode, the counter, quoting, folding, grouping of tool runs,
// the header's chips and the footer's notices.
import { INPUT_LIMIT } from '../chat/texts';
import type { ChatMessage } from '../chat/types';
import type { QuotaLevel } from '../../shell/prefs/quota';

export const INPUT_WARN_MARGIN = 400;
export const LONG_MSG_LINES = 14;
export const FOLD_KEEP_LINES = 8;
export const FOCUS_RING_MS = 1600;
export const ACTION_DONE_MS = 1200;
export const QUOTE_KEEP = 80;

export type SendMode = 'login-first' | 'send';

/** Login comes first when the cloud is there, the user is not signed in and no local model can answer. */
export function sendMode(cloudConfigured: boolean, authed: boolean, localReady: boolean): SendMode {
  return cloudConfigured && !authed && !localReady ? 'login-first' : 'send';
}

const count = (text: string) => [...text].length;

/** The counter under the input: hidden up to the warning margin, amber above it, red over the limit. */
export function inputCounter(text: string): { text: string; tone: 'warn' | 'over' } | null {
  const n = count(text);
  if (n <= INPUT_LIMIT - INPUT_WARN_MARGIN) return null;
  return { text: `${n} / ${INPUT_LIMIT.toLocaleString('en-US')}`, tone: n > INPUT_LIMIT ? 'over' : 'warn' };
}

/** The send button works for a text that is not blank and within the limit. */
export const canSend = (text: string): boolean => text.trim() !== '' && count(text) <= INPUT_LIMIT;

/** The message sent with a quote: its first 80 characters after "> ", an empty line, then the text. */
export function quotedMessage(quote: string | null | undefined, text: string): string {
  if (!quote) return text;
  const chars = [...quote];
  const head = chars.slice(0, QUOTE_KEEP).join('') + (chars.length > QUOTE_KEEP ? '…' : '');
  return `> ${head}\n\n${text}`;
}

/** How a text shows: whole, or its first lines with a button naming the count. */
export function foldText(text: string, expanded: boolean): { text: string; folds: boolean; lines: number } {
  const lines = text.split('\n');
  if (lines.length <= LONG_MSG_LINES) return { text, folds: false, lines: lines.length };
  return { text: expanded ? text : lines.slice(0, FOLD_KEEP_LINES).join('\n'), folds: true, lines: lines.length };
}

/** A message that carries only a tool card: no text, draft, question or brief. */
export const isToolOnly = (m: ChatMessage): boolean => m.role === 'assistant' && !!m.tool && !m.text && !m.draft && !m.ask && !m.brief;

export type ChatItem = { kind: 'tools'; turnId: string | undefined; messages: ChatMessage[]; laterUser: boolean } | { kind: 'message'; message: ChatMessage };

/**
 * The list's items: absorbed messages left out, a run of tool-only messages of one turn as one
 * batch, everything else on its own.
 */
export function groupToolRuns(messages: readonly ChatMessage[]): ChatItem[] {
  const shown = messages.filter((m) => !m.absorbed);
  const items: ChatItem[] = [];
  for (const m of shown) {
    const last = items.at(-1);
    if (isToolOnly(m)) {
      const turnId = m.tool!.turnId || undefined;
      if (last && last.kind === 'tools' && last.turnId === turnId) last.messages.push(m);
      else items.push({ kind: 'tools', turnId, messages: [m], laterUser: false });
    } else items.push({ kind: 'message', message: m });
  }
  // Whether a user message follows each run's last message (older batches fold away).
  items.forEach((it, i) => {
    if (it.kind !== 'tools') return;
    it.laterUser = items.slice(i + 1).some((n) => n.kind === 'message' && n.message.role === 'user');
  });
  return items;
}

/** Whether a message is drawn at all: an empty assistant message only as the running reply's placeholder after no tool run. */
export function isShown(m: ChatMessage, previous: ChatItem | undefined): boolean {
  if (m.role !== 'assistant') return true;
  if (m.text || m.tool || m.draft || m.ask || m.brief || m.offlineForm) return true;
  return !!m.streaming && previous?.kind !== 'tools';
}

/** The question chip's text. */
export function askChipText(ask: NonNullable<ChatMessage['ask']>): string {
  if (ask.state === 'answered') return `ask · 选了 ${ask.picked && ask.picked.length ? ask.picked.join('、') : '(空)'}`;
  if (ask.state === 'skipped') return 'ask · 没选';
  if (ask.state === 'interrupted') return 'ask · 中断了';
  return `ask · 问了 ${ask.options.length} 个选项`;
}

/** The session's pending question: the newest message whose question waits for an answer. */
export function pendingAsk(messages: readonly ChatMessage[]): ChatMessage | undefined {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].ask?.state === 'pending') return messages[i];
  return undefined;
}

export interface ChipInput {
  privacyMode: boolean;
  offline: boolean;
  /** The build has the cloud service: "在线" means something only then. */
  cloud: boolean;
  lastRoute: 'cloud' | 'local' | null;
  quotaOut: boolean;
  localReady: boolean;
}

export type ChatMode = 'privacy' | 'offline' | 'online' | 'local' | 'none';

/**
 * The header's mode chip and whether the local-model chip shows beside it. Without the cloud the
 * chip names what answers instead: the offline model when it is ready, else no model at all (only
 * the fixed rules), never a green "在线" with nothing behind it.
 */
export function headerChips(i: ChipInput): { mode: ChatMode; local: boolean } {
  const mode: ChatMode = i.privacyMode ? 'privacy' : i.offline ? 'offline' : i.cloud ? 'online' : i.localReady ? 'local' : 'none';
  if (mode === 'local') return { mode, local: false };
  const local = i.lastRoute ? i.lastRoute === 'local' : (i.privacyMode || i.offline || i.quotaOut) && i.localReady;
  return { mode, local };
}

export const MODE_TEXT: Record<ChatMode, string> = { privacy: '隐私模式', offline: '离线模式', online: '在线', local: '本机模型', none: '未接模型' };

/** What the chip means, for its tooltip; the two states without the cloud say what the user can do. */
export const MODE_TIP: Record<ChatMode, string> = {
  privacy: '隐私模式:对话只在本机处理',
  offline: '断网了:有本机模型时由它回答',
  online: '云端对话可用',
  local: '这个版本没有云端,对话由本机模型回答',
  none: '这个版本没有云端,也还没有本机模型:只能按固定规则帮你记日程和待办',
};

export interface FooterInput {
  cloudConfigured: boolean;
  authed: boolean;
  localReady: boolean;
  /** This build can download the local model (false: it has none to offer). */
  localDownloadable: boolean;
  level: QuotaLevel;
  /** Today's used share, 0 to 1; null when none can be told. */
  usedShare: number | null;
  hintDismissedToday: boolean;
  lastRouteLocal: boolean;
  mobile: boolean;
  hotkey: string;
}

export interface FooterNotices {
  noAccount: { lead: string; tail: string } | null;
  bar: { share: number; amber: boolean } | null;
  nearHint: string | null;
  installLocal: boolean;
  status: string;
}

const RING = ['ample', 'half', 'near', 'out'];

export function footerNotices(i: FooterInput): FooterNotices {
  const out = i.level === 'out';
  let status = '';
  if (out) status = '今日云端额度已用完' + (i.lastRouteLocal ? ' · 已切本机' : i.localReady ? ' · 下一条会走本机' : ' · 明天 00:00 恢复');
  else if (!i.mobile) status = `${i.hotkey} 全局唤起`;
  return {
    noAccount: i.cloudConfigured && !i.authed ? (i.localReady ? { lead: '这一条走本机模型 · ', tail: '后能用云端' } : { lead: '云端对话需要登录 · ', tail: '' }) : null,
    bar: RING.includes(i.level) && i.usedShare !== null ? { share: Math.min(1, Math.max(0, i.usedShare)), amber: i.level === 'near' || out } : null,
    nearHint: i.level === 'near' && !i.hintDismissedToday ? (i.localReady ? '今日额度快用完了 · 用完自动走本机' : '今日额度快用完了 · 用完今天就发不出去了') : null,
    installLocal: out && !i.localReady && i.localDownloadable,
    status,
  };
}

/** The key stored in `quotaHintDay` for a day. */
export function dayKeyOf(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

/** "HH:mm" of a moment. */
export function clockText(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}
