// The session lists' rules: which sessions show, their day groups, time labels, previews and search.
import type { ChatMessage, ChatSession } from '../chat/types';
import { TITLE_MAX } from '../chat/texts';
import { clockText } from './composer';

export const UNTITLED = '未命名会话';
export const ARCHIVED_SHOWN = 6;

export const activeSessions = (sessions: readonly ChatSession[]): ChatSession[] => sessions.filter((s) => !s.archived && !s.deletedAt);
export const archivedSessions = (sessions: readonly ChatSession[]): ChatSession[] => sessions.filter((s) => s.archived && !s.deletedAt);
export const sessionTitle = (s: Pick<ChatSession, 'title'>): string => s.title || UNTITLED;

export type DayLabel = '今天' | '昨天' | '更早';
export interface DayGroup {
  label: DayLabel;
  sessions: ChatSession[];
}

const sameDay = (a: number, b: number) => new Date(a).toDateString() === new Date(b).toDateString();
const isTime = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** Active sessions by day of their last change, newest first; those without a time close "更早". */
export function groupSessionsByDay(sessions: readonly ChatSession[], now: number): DayGroup[] {
  const timed = activeSessions(sessions)
    .filter((s) => isTime(s.updatedAt))
    .sort((a, b) => b.updatedAt! - a.updatedAt!);
  const untimed = activeSessions(sessions).filter((s) => !isTime(s.updatedAt));
  const yesterday = now - 86_400_000;
  const groups: DayGroup[] = [
    { label: '今天', sessions: timed.filter((s) => sameDay(s.updatedAt!, now)) },
    { label: '昨天', sessions: timed.filter((s) => !sameDay(s.updatedAt!, now) && sameDay(s.updatedAt!, yesterday)) },
    { label: '更早', sessions: [...timed.filter((s) => !sameDay(s.updatedAt!, now) && !sameDay(s.updatedAt!, yesterday)), ...untimed] },
  ];
  return groups.filter((g) => g.sessions.length > 0);
}

export function sessionTimeLabel(updatedAt: unknown, now: number): string {
  if (!isTime(updatedAt)) return '';
  if (sameDay(updatedAt, now)) return clockText(updatedAt);
  if (sameDay(updatedAt, now - 86_400_000)) return `昨天 ${clockText(updatedAt)}`;
  const d = new Date(updatedAt);
  return `${d.getMonth() + 1}月${d.getDate()}日`;
}

export function sessionPreview(messages: readonly ChatMessage[]): string {
  for (let i = messages.length - 1; i >= 0; i--) {
    const t = messages[i].text.trim();
    if (t) return t;
  }
  return '还没有消息';
}

/** The title a rename commits: the first 40 characters of the trimmed text, or null (no change) when blank. */
export function renamedTitle(input: string): string | null {
  const t = input.trim();
  return t ? [...t].slice(0, TITLE_MAX).join('') : null;
}

/** The phone list's search: sessions whose title or any message contains the query, and matching facts. */
export function searchSessions<F extends { text: string }>(sessions: readonly ChatSession[], facts: readonly F[], query: string): { sessions: ChatSession[]; facts: F[] } {
  const q = query.trim().toLowerCase();
  const active = activeSessions(sessions);
  if (!q) return { sessions: active, facts: [] };
  return {
    sessions: active.filter((s) => s.title.toLowerCase().includes(q) || s.messages.some((m) => m.text.toLowerCase().includes(q))),
    facts: facts.filter((f) => f.text.toLowerCase().includes(q)),
  };
}

/** The row menu's left edge: kept at least 8 px from the window's left edge. */
export const ROW_MENU_W = 110;
export function rowMenuLeft(anchorX: number, alignRight: boolean): number {
  return Math.max(8, alignRight ? anchorX - ROW_MENU_W : anchorX);
}
