// Focus session records, the running session, and the constants and texts the store and the
// focus screen share.
import { dayjs } from '../../shell/dates';
import { isNumber, isText, optional, recordWith } from '../../shell/store/storedShape';

export type FocusMode = 'pomodoro' | 'stopwatch';
export type FocusEndedBy = 'done' | 'stopped' | 'sleep' | 'lost';

/** A finished session; the list is kept newest first. */
export interface FocusRecord {
  id: string;
  startAt: string;
  endAt: string;
  endedBy: FocusEndedBy;
  mode: FocusMode;
  pausedMs: number;
  todoId?: string;
}

/** A stored record the statistics and the focus screen can read: its members have their types. */
export const isStoredFocusRecord = recordWith({
  id: isText,
  startAt: isText,
  endAt: isText,
  // Texts of other versions are shown as they are.
  endedBy: isText,
  mode: isText,
  pausedMs: isNumber,
  todoId: optional(isText),
});

/** The running session (epoch ms times). */
export interface ActiveFocus {
  startAt: number;
  /** Last time the ticker confirmed the session. */
  lastTick: number;
  mode: FocusMode;
  /** Planned length of a pomodoro (at least 60000); null for a stopwatch. */
  plannedMs: number | null;
  byUser: boolean;
  pausedAt: number | null;
  pausedMs: number;
  todoId?: string;
}

export type FinishResult = { recorded: false; text: string } | { recorded: true; record: FocusRecord };

export const POMODORO_MIN = 25;
export const BREAK_MIN = 5;
export const BREAK_MS = BREAK_MIN * 60_000;
export const MIN_RECORD_MS = 60_000;
export const PERSIST_EVERY_MS = 30_000;
export const VISIBLE_GAP_MS = 10_000;
export const HIDDEN_GAP_MS = 150_000;
export const TICK_MS = 1000;
/** How long the "break is over" toast waits for the next pomodoro. */
export const BREAK_OVER_HOLD_MS = 1_500_000;

export const FOCUS_DONE_TEXT = '这一段跑完了';
export const TOO_SHORT_TEXT = '不到一分钟,这次没记下';
export const RECORD_REMOVED_TEXT = '这条记录删掉了';
export const ABANDONED_TEXT = '这一段没记 —— 刚才的时间不算进统计';
export const BREAK_OVER_TEXT = '休息好了';
export const NEXT_POMODORO_TEXT = '开始下一个';
export const DELETE_RECORD_LABEL = '删掉这条';
export const FOCUS_TOAST_BODY = '要不要歇一会儿';

/** Recorded length: end − start − paused, never negative. */
export function focusDurationMs(record: Pick<FocusRecord, 'startAt' | 'endAt' | 'pausedMs'>): number {
  const ms = Date.parse(record.endAt) - Date.parse(record.startAt) - (record.pausedMs || 0);
  return Number.isFinite(ms) ? Math.max(0, ms) : 0;
}

/** What the end toast says about a finished session. */
export function focusEndText(record: FocusRecord): string {
  const hhmm = () => dayjs(record.endAt).format('HH:mm');
  switch (record.endedBy) {
    case 'done':
      return FOCUS_DONE_TEXT;
    case 'stopped':
      return `你停下的 —— 已经专注的 ${Math.floor(focusDurationMs(record) / 60_000)} 分钟记下了`;
    case 'sleep':
      return `电脑睡过去了 —— 记到 ${hhmm()}(最后一次确认你还在的时刻)`;
    case 'lost':
      return `上次没收尾 —— 只能记到 ${hhmm()},那是最后一次心跳`;
    default:
      return String(record.endedBy);
  }
}
