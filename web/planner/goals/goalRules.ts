// Pure rules over goals: validation, progress, state and order.
import type { TodoRecord } from '../schedule';
import type { GoalIssue, GoalRecord } from './model';

type Linked = Pick<TodoRecord, 'done'>;

const isBlank = (v: unknown) => typeof v !== 'string' || v.trim() === '';

export function validateGoal(goal: Partial<Pick<GoalRecord, 'title' | 'targetAt' | 'targetNote'>>): GoalIssue | null {
  if (isBlank(goal.title)) return 'no-title';
  if (!goal.targetAt && isBlank(goal.targetNote)) return 'no-target';
  return null;
}

export function goalProgress(linkedTodos: readonly Linked[]): { done: number; total: number } {
  return { done: linkedTodos.filter((t) => t.done).length, total: linkedTodos.length };
}

export type GoalState = 'marked' | 'all-linked' | null;

export function goalState(goal: Pick<GoalRecord, 'doneAt'>, linkedTodos: readonly Linked[]): GoalState {
  if (goal.doneAt) return 'marked';
  if (linkedTodos.length > 0 && linkedTodos.every((t) => t.done)) return 'all-linked';
  return null;
}

/** The live to-dos linked to the goal. */
export function linkedTodosOf<T extends Pick<TodoRecord, 'goalId'>>(goal: Pick<GoalRecord, 'id'>, todos: readonly T[]): T[] {
  return todos.filter((t) => t.goalId === goal.id);
}

export function goalOrder(a: Pick<GoalRecord, 'manualRank'>, b: Pick<GoalRecord, 'manualRank'>): number {
  const ra = typeof a.manualRank === 'number';
  const rb = typeof b.manualRank === 'number';
  if (ra && rb) return a.manualRank! - b.manualRank!;
  if (ra) return -1;
  if (rb) return 1;
  return 0;
}

/** Goals that are neither archived nor reached, judged against the schedule's live to-dos. */
export function openGoals<G extends GoalRecord>(goals: readonly G[], todos: readonly Pick<TodoRecord, 'goalId' | 'done'>[] = []): G[] {
  return goals.filter((g) => !g.archivedAt && goalState(g, linkedTodosOf(g, todos)) === null);
}
