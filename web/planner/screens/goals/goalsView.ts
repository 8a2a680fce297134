// What the goals screen derives from goals and their linked to-dos: the sections, tones, the
// days-left text, the ring, the attach list and the emoji input. Pure.
import { dayjs } from '../../../shell/dates';
import { goalOrder, goalProgress, goalState, linkedTodosOf, type GoalRecord, type GoalState } from '../../goals';
import type { DateLike, TodoRecord } from '../../schedule';

export const GOAL_EMOJI = ['🎯', '🚀', '📚', '💪', '🏃', '💰', '🧘', '✈️', '🏠', '🎓', '💼', '❤️', '🌱', '🎨', '🩺', '🏆'];
export const DEFAULT_EMOJI = '🎯';
export const NOT_CREATED_TEXT = '没建成 —— 再看一眼名字和终点';
export const NO_LINKS_TEXT = '还没挂待办上来 —— 点「挂一条待办」,或跟 Mivo 说一句,环就转起来了。';
export const NOTHING_TO_ATTACH_TEXT = '没有还没挂目标的未完成待办 —— 先去建一条,或把挂着的解下来。';
export const UNLINK_TITLE = '取消挂到这个目标(待办本身不删)';

type Todo = Pick<TodoRecord, 'id' | 'goalId' | 'done'>;

/**
 * The first grapheme cluster of the trimmed text (a flag or a family emoji stays whole); the first
 * code point where the platform cannot segment text.
 */
export function firstGrapheme(text: string): string {
  const t = text.trim();
  if (!t) return '';
  const Seg = (Intl as { Segmenter?: typeof Intl.Segmenter }).Segmenter;
  if (typeof Seg === 'function') {
    for (const { segment } of new Seg(undefined, { granularity: 'grapheme' }).segment(t)) return segment;
  }
  return String.fromCodePoint(t.codePointAt(0)!);
}

/** Calendar days from today to the target day (start of day to start of day), or null without a readable target. */
export function daysLeft(targetAt: string | undefined, now: DateLike): number | null {
  if (!targetAt) return null;
  const target = dayjs(targetAt);
  if (!target.isValid()) return null;
  return target.startOf('day').diff(dayjs(now).startOf('day'), 'day');
}

/** The days-left text in three parts, the middle one drawn bold. */
export function daysLeftText(days: number): { before: string; bold: string; after: string } {
  if (days > 0) return { before: '还有 ', bold: `${days}`, after: ' 天' };
  if (days === 0) return { before: '', bold: '今天', after: '到期' };
  return { before: '', bold: `${-days} 天`, after: '前就该完成' };
}

export const daysLeftPlain = (days: number) => {
  const p = daysLeftText(days);
  return p.before + p.bold + p.after;
};

export type GoalTone = 'done' | 'over' | 'today' | 'near' | null;

export const isReached = (state: GoalState) => state === 'marked' || state === 'all-linked';

export function goalTone(goal: Pick<GoalRecord, 'targetAt'>, state: GoalState, now: DateLike): GoalTone {
  if (isReached(state)) return 'done';
  const days = daysLeft(goal.targetAt, now);
  if (days === null) return null;
  return days < 0 ? 'over' : days === 0 ? 'today' : 'near';
}

export interface GoalView {
  goal: GoalRecord;
  state: GoalState;
  links: Todo[];
  done: number;
  total: number;
}

function viewOf<T extends Todo>(goal: GoalRecord, todos: readonly T[]): GoalView {
  const links = linkedTodosOf(goal, todos);
  const { done, total } = goalProgress(links);
  return { goal, state: goalState(goal, links), links, done, total };
}

/** "进行中" in the user's order, "已达成" in store order; archived goals are not shown. */
export function goalSections(goals: readonly GoalRecord[], todos: readonly Todo[]) {
  const shown = goals.filter((g) => !g.archivedAt).map((g) => viewOf(g, todos));
  return {
    open: shown.filter((v) => !isReached(v.state)).sort((a, b) => goalOrder(a.goal, b.goal)),
    reached: shown.filter((v) => isReached(v.state)),
  };
}

export function goalCountsText(open: number, reached: number): string {
  return `${open} 个在追${reached > 0 ? ` · ${reached} 个达成` : ''}`;
}

export const RING_RADIUS = 36;
export const RING_CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS;

/** Dash offset of the ring's arc: the whole circle hidden at 0, none at the full count. */
export function ringOffset(finished: number, total: number): number {
  if (total <= 0) return RING_CIRCUMFERENCE;
  return RING_CIRCUMFERENCE * (1 - Math.min(1, Math.max(0, finished / total)));
}

/** The open to-dos that no goal holds yet. */
export function attachableTodos<T extends Todo>(todos: readonly T[]): T[] {
  return todos.filter((t) => !t.done && !t.goalId);
}

export const monthDay = (d: DateLike) => dayjs(d).format('M月D日');
