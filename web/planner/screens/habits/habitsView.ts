// What the habits screen derives from a habit: the click action, the texts of ticks, week cells,
// status line and streak, the frequency limits and hint, and the heat map. Pure.
import { dayjs } from '../../../shell/dates';
import {
  cadenceOf,
  checkInsOn,
  doneOnDay,
  habitPeriodStatus,
  habitStreak,
  isFutureDay,
  isValidHabit,
  neededPerDay,
  pendingToday,
  type HabitCadence,
  type HabitRecord,
} from '../../goals';
import { dayKey, type DateLike } from '../../schedule';

export const MAX_TIMES: Record<HabitCadence['per'], number> = { day: 20, week: 6 };
/** The window in which the assistant may write check-ins; the heat map spans as many weeks. */
export const CHECKIN_WINDOW_DAYS = 56;
export const HEAT_WEEKS = Math.ceil(CHECKIN_WINDOW_DAYS / 7);
export const TRASH_GROUP_INDENT = 24;
export const WEEKDAY_CHARS = ['日', '一', '二', '三', '四', '五', '六'];

export type ClickAction = 'add' | 'minus' | 'full' | 'periodFull' | 'none';

type HabitLike = Pick<HabitRecord, 'cadence' | 'checkIns'>;

/** What a click on a habit's day does; remove mode is Ctrl/Cmd held or a right click. */
export function clickAction(habit: HabitLike, day: DateLike, removeMode: boolean): ClickAction {
  const n = neededPerDay(habit);
  const c = checkInsOn(habit, day);
  const satisfied = habitPeriodStatus(habit, day).satisfied;
  if (n > 1) {
    if (removeMode) return c === 0 ? 'none' : 'minus';
    if (c >= n) return 'full';
    return satisfied ? 'periodFull' : 'add';
  }
  if (c > 0 || removeMode) return c === 0 ? 'none' : 'minus';
  return satisfied ? 'periodFull' : 'add';
}

export const monthDay = (d: DateLike) => dayjs(d).format('M月D日');

/** The toast of a click on a day that is already full; `weekRowDay` names the day of a week cell. */
export function fullToastText(n: number, weekRowDay?: DateLike): string {
  return weekRowDay === undefined
    ? `今天已打满 ${n} 次;Ctrl+点一下减一次`
    : `${monthDay(weekRowDay)} 已打满 ${n} 次;Ctrl+点一下减一次`;
}

export function periodFullText(cadence: Partial<HabitCadence> | undefined): string {
  const { per, times } = cadenceOf({ cadence });
  return `这${per === 'week' ? '周' : '天'}已经打满 ${Math.max(1, times)} 次了 —— 再打一次不算数`;
}

/** "每天", "每天 3 次" or "每周 2 次". */
export function cadenceText(cadence: Partial<HabitCadence> | undefined): string {
  const { per, times } = cadenceOf({ cadence });
  if (per === 'week') return `每周 ${times} 次`;
  return times === 1 ? '每天' : `每天 ${times} 次`;
}

export function frequencyHint(per: HabitCadence['per'], times: number): string {
  if (per === 'day') {
    if (times > 1) return `一天里点满 ${times} 次算够;多点了一下,Ctrl+点或右键减一次。${times >= MAX_TIMES.day ? ' 二十次到头了。' : ''}`;
    return '每天打一次卡,漏一天不清零。';
  }
  if (times >= MAX_TIMES.week) return '再多就是每天了 —— 那就直接选每天。';
  return `一周打满 ${times} 次算数,哪几天你自己定。`;
}

/**
 * The times typed into the stepper: a whole number of at least 1, capped at the limit; anything
 * else is ignored (null).
 */
export function typedTimes(text: string, per: HabitCadence['per']): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  if (n < 1) return null;
  return Math.min(n, MAX_TIMES[per]);
}

/** Switching daily/weekly starts the times over: once a day, three times a week. */
export function switchedCadence(per: HabitCadence['per']): HabitCadence {
  return { per, times: per === 'day' ? 1 : 3 };
}

export interface TickView {
  state: 'done' | 'partial' | 'open';
  label: string;
  title: string;
}

export function tickView(habit: HabitLike, today: DateLike): TickView {
  const n = neededPerDay(habit);
  const c = checkInsOn(habit, today);
  const done = doneOnDay(habit, today);
  const state = done ? 'done' : n > 1 && c > 0 ? 'partial' : 'open';
  const label = state === 'partial' ? `${c}/${n}` : '';
  if (n > 1) return { state, label, title: c >= n ? `今天打满 ${n} 次了,Ctrl+点减一次` : `今天 ${c}/${n},点一下加一次` };
  return { state, label, title: c > 0 ? '今天打过了,点一下取消' : '今天打卡' };
}

export interface WeekCell {
  key: string;
  char: string;
  /** A day to come without check-ins: shown, never clickable. */
  inert: boolean;
  today: boolean;
  /** "full" solid green, "partial" light green, "none" neutral. */
  fill: 'full' | 'partial' | 'none';
  count?: string;
  title: string;
}

/** The seven days of the week of `now`, from the week start (0 Sunday, 1 Monday). */
export function weekCells(habit: HabitLike, now: DateLike, weekStart: number): WeekCell[] {
  const d0 = dayjs(now).startOf('day');
  const ws = weekStart === 0 ? 0 : 1;
  const first = d0.subtract((d0.day() - ws + 7) % 7, 'day');
  const n = neededPerDay(habit);
  const todayKey = dayKey(now);
  return Array.from({ length: 7 }, (_, i) => {
    const d = first.add(i, 'day');
    const key = dayKey(d);
    const c = checkInsOn(habit, key);
    const char = WEEKDAY_CHARS[d.day()];
    const future = isFutureDay(key, now);
    if (future && c === 0) return { key, char, inert: true, today: false, fill: 'none', title: `${monthDay(key)} 还没到` };
    const multi = n > 1;
    const fill = (multi ? c >= n : c > 0) ? 'full' : multi && c > 0 ? 'partial' : 'none';
    const title = multi
      ? `${monthDay(key)} · ${c}/${n} 次${c >= n ? ' 已打满' : ' 点一下加一次'}${c > 0 ? ';Ctrl+点 / 右键减一次' : ''}`
      : `${monthDay(key)}${c > 0 ? ' · 已打卡,点一下取消' : ''}`;
    return { key, char, inert: false, today: key === todayKey, fill, title, ...(multi && c > 0 ? { count: `${c}/${n}` } : {}) };
  });
}

export interface StatusLine {
  text: string;
  good: boolean;
  /** For a weekly habit, whether today has its check-in. */
  today?: string;
}

export function statusLine(habit: HabitLike, today: DateLike): StatusLine {
  const { per } = cadenceOf(habit);
  const n = neededPerDay(habit);
  const c = checkInsOn(habit, today);
  if (per === 'week') {
    const p = habitPeriodStatus(habit, today);
    const todayText = c > 0 ? '今天打过了' : '今天没打';
    return p.satisfied
      ? { text: `这周够了 · ${p.done} 次`, good: true, today: todayText }
      : { text: `这周 ${p.done} / ${p.need} 次`, good: false, today: todayText };
  }
  if (n > 1) return c >= n ? { text: `今天打满了 · ${n} 次`, good: true } : { text: `今天 ${c} / ${n} 次`, good: false };
  return c > 0 ? { text: '今天打过了', good: true } : { text: '今天还没打卡', good: false };
}

/** The streak pill, or null when there is nothing to say. */
export function streakText(habit: HabitLike, now: DateLike): { text: string; broken: boolean } | null {
  const weekly = cadenceOf(habit).per === 'week';
  const { current, longest } = habitStreak(habit, now);
  const unit = weekly ? '周' : '天';
  if (current >= 1) {
    return { text: `连着 ${current} ${weekly ? '周达标' : '天'}${longest > current ? ` · 最长 ${longest} ${unit}` : ''}`, broken: false };
  }
  if (longest >= 2) return { text: `断了 · 最长 ${longest} ${unit}`, broken: true };
  return null;
}

export interface HeatCell {
  key: string;
  state: 'on' | 'future' | 'off';
}

/** Weeks as columns, ending with the current week; days in column order from the week start. */
export function heatColumns(habit: HabitLike, now: DateLike, weekStart: number, weeks = HEAT_WEEKS): HeatCell[][] {
  const d0 = dayjs(now).startOf('day');
  const ws = weekStart === 0 ? 0 : 1;
  const thisWeek = d0.subtract((d0.day() - ws + 7) % 7, 'day');
  const have = new Set(Array.isArray(habit.checkIns) ? habit.checkIns : []);
  return Array.from({ length: weeks }, (_, w) => {
    const first = thisWeek.subtract((weeks - 1 - w) * 7, 'day');
    return Array.from({ length: 7 }, (_, i) => {
      const key = dayKey(first.add(i, 'day'));
      return { key, state: have.has(key) ? 'on' : isFutureDay(key, now) ? 'future' : 'off' };
    });
  });
}

export type SummaryDot = { id: string; title: string; done: boolean };

export interface HabitsSummary {
  valid: number;
  pending: number;
  done: number;
  dots: SummaryDot[];
}

/** Counts over the habits the screen can show (valid and not archived). */
export function habitsSummary(habits: readonly unknown[], today: DateLike): HabitsSummary {
  const shown = habits.filter((h): h is HabitRecord => isValidHabit(h) && !h.archivedAt);
  const dots = shown.map((h) => {
    const pending = pendingToday(h, today);
    const why = pending ? '今天还要动手' : doneOnDay(h, today) ? '今天打过了' : '这周已经够了';
    return { id: h.id, title: `${h.title} · ${why}`, done: !pending };
  });
  const pending = dots.filter((d) => !d.done).length;
  return { valid: shown.length, pending, done: shown.length - pending, dots };
}

export function headSub(s: HabitsSummary): string {
  if (s.valid === 0) return `${s.valid} 个在养`;
  return `${s.valid} 个在养${s.pending > 0 ? ` · 今天还有 ${s.pending} 个没打` : ' · 今天的都齐了'}`;
}

/** The today bar's progress text of a pending habit, or "" for a plain daily one. */
export function chipProgress(habit: HabitLike, today: DateLike): string {
  const { per } = cadenceOf(habit);
  if (per === 'week') {
    const p = habitPeriodStatus(habit, today);
    return `这周 ${p.done} / ${p.need}`;
  }
  const n = neededPerDay(habit);
  return n > 1 ? `今天 ${checkInsOn(habit, today)} / ${n}` : '';
}

export const deletedAtText = (iso: string) => `删于 ${dayjs(iso).format('M月D日 HH:mm')}`;
