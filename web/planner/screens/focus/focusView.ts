// What the focus screen derives from the focus store: the phase, the ring's time and progress, the
// record list by day and the month calendar. Pure: every function takes the time it judges by.
import { dayjs } from '../../../shell/dates';
import {
  BREAK_MS,
  POMODORO_MIN,
  breakLeftMs,
  focusDurationMs,
  focusElapsedMs,
  isFinishedPomodoro,
  type ActiveFocus,
  type FocusMode,
  type FocusRecord,
} from '../../focus';
import { dayKey, monthGridDays, sortByDue, type TodoRecord } from '../../schedule';

export const CHART_DAYS = 14;
export const MAX_TOMATOES = 8;
export const MAX_CELL_TOMATOES = 4;
export const PLANNED_MIN = POMODORO_MIN;

export const END_LABEL: Record<string, string> = {
  done: '跑满了',
  stopped: '提前结束',
  sleep: '睡眠截断',
  lost: '没收尾',
};

export const FOCUS_BREAK_BADGE = '歇';
export const FOCUS_BREAK_TITLE = '休息中';
export const FOCUS_BREAK_HINT = '到点这里会告诉你';
export const BREAK_SUB = '休息一下 · 结束后开始下一个';
export const FUTURE_CHIP = '时间在未来';
export const FUTURE_EXPLAIN =
  '这一段的开始时刻还没到。可能是另一台设备的时区,也可能是那台机器的时间不对 —— 不是你记的就删掉它。';
export const NO_OPEN_TODO_TEXT = '现在没有未完成的待办可关联';
export const MODE_LOCKED_TITLE = '跑着的时候不能切 —— 先结束这一段';
/** Sunday first, as the date library numbers weekdays. */
export const WEEKDAY_CHARS = ['日', '一', '二', '三', '四', '五', '六'];

export function endLabel(endedBy: string): string {
  return END_LABEL[endedBy] ?? endedBy;
}

/** Minutes and two-digit seconds ("m:ss"); minutes are not held to 59, seconds are floored, never negative. */
export function formatClock(ms: number): string {
  const s = Math.floor(Math.max(0, Number.isFinite(ms) ? ms : 0) / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export type FocusPhase = 'break' | 'paused' | 'running' | 'idle';

export function focusPhase(active: ActiveFocus | null, breakAt: number | null): FocusPhase {
  if (active) return active.pausedAt != null ? 'paused' : 'running';
  return breakAt != null ? 'break' : 'idle';
}

export interface RingView {
  phase: FocusPhase;
  /** The session's mode while one runs, else the choice. */
  mode: FocusMode;
  text: string;
  /** 0 to 1, or null when the ring shows no arc. */
  progress: number | null;
  sub: string;
}

/**
 * The ring of the focus card. A running session is judged at its last tick (the store's one-second
 * beat), a break at `clock`.
 */
export function ringView(active: ActiveFocus | null, breakAt: number | null, choice: FocusMode, clock: number): RingView {
  const phase = focusPhase(active, breakAt);
  if (active) {
    const elapsed = focusElapsedMs(active, active.lastTick);
    const pomodoro = active.plannedMs != null;
    return {
      phase,
      mode: active.mode,
      text: formatClock(pomodoro ? active.plannedMs! - elapsed : elapsed),
      progress: pomodoro ? Math.min(1, elapsed / active.plannedMs!) : null,
      sub: phase === 'paused' ? '暂停中' : pomodoro ? '还剩' : '已专注',
    };
  }
  if (phase === 'break') {
    const left = breakLeftMs(breakAt, clock);
    return { phase, mode: choice, text: formatClock(left), progress: Math.min(1, 1 - left / BREAK_MS), sub: BREAK_SUB };
  }
  const pomodoro = choice === 'pomodoro';
  return {
    phase,
    mode: choice,
    text: pomodoro ? formatClock(PLANNED_MIN * 60_000) : '0:00',
    progress: null,
    sub: pomodoro ? '还没开始' : '正计时 · 还没开始',
  };
}

export function focusStateText(phase: FocusPhase): string {
  if (phase === 'break') return '休息中';
  if (phase === 'paused') return '暂停中';
  if (phase === 'running') return '专注中';
  return '没在跑';
}

/** How many tomato icons to draw and how many stand behind the "+". */
export function tomatoSplit(n: number, max = MAX_TOMATOES): { shown: number; rest: number } {
  const count = Math.max(0, Math.floor(n));
  return { shown: Math.min(count, max), rest: Math.max(0, count - max) };
}

/** Height of a day's bar: a share of the best day, at least 6 %; an empty day gets 3 %. */
export function barHeightPercent(minutes: number, most: number): number {
  if (minutes <= 0 || most <= 0) return 3;
  return Math.max(6, Math.round((minutes / most) * 100));
}

export const monthDay = (d: string | number | Date | dayjs.Dayjs) => dayjs(d).format('M月D日');

/** "今天", "昨天" or "M月D日". */
export function dayLabel(key: string, now: number): string {
  if (key === dayKey(now)) return '今天';
  if (key === dayKey(dayjs(now).subtract(1, 'day'))) return '昨天';
  return monthDay(key);
}

export const isFutureRecord = (r: FocusRecord, now: number) => Date.parse(r.startAt) > now;

export interface DayTotals {
  pomodoros: number;
  minutes: number;
}

/** Totals of some records, leaving out those that start in the future. */
export function totalsOf(records: readonly FocusRecord[], now: number): DayTotals {
  let ms = 0;
  let pomodoros = 0;
  for (const r of records) {
    if (isFutureRecord(r, now)) continue;
    ms += focusDurationMs(r);
    if (isFinishedPomodoro(r)) pomodoros++;
  }
  return { pomodoros, minutes: Math.floor(ms / 60_000) };
}

export interface RecordDay extends DayTotals {
  key: string;
  records: FocusRecord[];
}

const startMs = (r: FocusRecord) => {
  const t = Date.parse(r.startAt);
  return Number.isFinite(t) ? t : 0;
};

/** Records grouped by the day of their start: days newest first, records newest first within a day. */
export function recordDays(records: readonly FocusRecord[], now: number): RecordDay[] {
  const byDay = new Map<string, FocusRecord[]>();
  for (const r of records) {
    if (!Number.isFinite(Date.parse(r.startAt))) continue;
    const key = dayKey(r.startAt);
    byDay.set(key, [...(byDay.get(key) ?? []), r]);
  }
  return [...byDay.keys()]
    .sort((a, b) => (a < b ? 1 : a > b ? -1 : 0))
    .map((key) => {
      const list = byDay.get(key)!.sort((a, b) => startMs(b) - startMs(a));
      return { key, records: list, ...totalsOf(list, now) };
    });
}

/** Today and yesterday start open; every other day starts closed. */
export function startsOpen(key: string, now: number): boolean {
  return key === dayKey(now) || key === dayKey(dayjs(now).subtract(1, 'day'));
}

export interface CalCell extends DayTotals {
  key: string;
  day: number;
  level: number;
  today: boolean;
  out: boolean;
  future: boolean;
}

/** Shade of a day: 0 without minutes, else 1 to 4 by its share of the busiest day shown. */
export function calLevel(minutes: number, most: number): number {
  if (minutes <= 0 || most <= 0) return 0;
  return Math.min(4, Math.max(1, Math.ceil((minutes / most) * 4)));
}

/** The 42 cells of the month of `month`, from the week start on or before its 1st. */
export function calendarCells(records: readonly FocusRecord[], month: string, now: number): CalCell[] {
  const days = recordDays(records, now);
  const byKey = new Map(days.map((d) => [d.key, d]));
  const todayKey = dayKey(now);
  const shownMonth = dayjs(month).month();
  const raw = monthGridDays(month).map((d) => {
    const key = dayKey(d);
    const future = key > todayKey;
    const totals = future ? { pomodoros: 0, minutes: 0 } : { pomodoros: byKey.get(key)?.pomodoros ?? 0, minutes: byKey.get(key)?.minutes ?? 0 };
    return { key, day: d.date(), today: key === todayKey, out: d.month() !== shownMonth, future, ...totals };
  });
  const most = Math.max(0, ...raw.map((c) => c.minutes));
  return raw.map((c) => ({ ...c, level: calLevel(c.minutes, most) }));
}

/** Totals of the records that start in the month of `month`. */
export function monthTotals(records: readonly FocusRecord[], month: string, now: number): DayTotals {
  const ym = dayjs(month).format('YYYY-MM');
  return totalsOf(
    records.filter((r) => Number.isFinite(Date.parse(r.startAt)) && dayKey(r.startAt).startsWith(ym)),
    now,
  );
}

/**
 * The calendar's chosen day: the clicked one, else today when today has records, else the newest
 * day with records in the shown month, else today.
 */
export function chosenDay(clicked: string | null, records: readonly FocusRecord[], month: string, now: number): string {
  if (clicked) return clicked;
  const days = recordDays(records, now);
  const today = dayKey(now);
  if (days.some((d) => d.key === today)) return today;
  const ym = dayjs(month).format('YYYY-MM');
  return days.find((d) => d.key.startsWith(ym) && d.key <= today)?.key ?? today;
}

/** Weekday headings from the week start (0 Sunday, 1 Monday). */
export function weekdayHeadings(weekStart: number): string[] {
  const ws = weekStart === 0 ? 0 : 1;
  return Array.from({ length: 7 }, (_, i) => WEEKDAY_CHARS[(ws + i) % 7]);
}

/** The picker's choices: open to-dos by due time, undated ones last. */
export function pickableTodos<T extends Pick<TodoRecord, 'done' | 'dueAt' | 'priority' | 'manualRank'>>(todos: readonly T[]): T[] {
  return sortByDue(todos.filter((t) => !t.done));
}

/** Start and end of a record as "HH:mm – HH:mm". */
export function recordSpan(r: FocusRecord): string {
  return `${dayjs(r.startAt).format('HH:mm')} – ${dayjs(r.endAt).format('HH:mm')}`;
}
