// The goals and habits store: both lists and their trash in one document under "goals".
import { get, writable, type Readable } from 'svelte/store';
import { openRepo, SerialWriter, type KvRepo } from '../../shell/store';
import { fillTypedEach, isText, keepEntries, keepTyped, listOfTexts, recordWith } from '../../shell/store/storedShape';
import { dismissKey, push } from '../../shell/toast/toastStore';
import { dayKey, type DateLike, type TodoRecord } from '../schedule';
import { goalOrder, openGoals, validateGoal } from './goalRules';
import { habitPeriodStatus, isFutureDay } from './habitRules';
import { nextGoalsId } from './ids';
import type { GoalKind, GoalRecord, GoalsDocument, HabitRecord, Trashed } from './model';
import { recordLabel } from './recordLabel';

export interface GoalsState extends GoalsDocument {
  hydrated: boolean;
  /** Text the goals screen hands to the habits screen. */
  habitDraft: string | null;
}

export type CheckInResult = 'future' | 'not-found' | 'satisfied' | 'wrote';
export type UndoCheckInResult = 'not-found' | 'nothing-there' | 'undone';
export type NewGoal = Omit<GoalRecord, 'id' | 'createdAt'>;
export type NewHabit = Omit<HabitRecord, 'id' | 'createdAt' | 'checkIns'> & { checkIns?: string[] };

const state = writable<GoalsState>({ goals: [], goalTrash: [], habits: [], habitTrash: [], hydrated: false, habitDraft: null });
export const goalsState: Readable<GoalsState> = { subscribe: state.subscribe };

let repo: KvRepo | null = null;
let hydration: Promise<void> | null = null;
// The schedule's live to-dos decide whether a goal is reached; the schedule store installs its getter.
let todosSource: () => readonly Pick<TodoRecord, 'goalId' | 'done'>[] = () => [];

export function setGoalTodosSource(getter: () => readonly Pick<TodoRecord, 'goalId' | 'done'>[]): void {
  todosSource = getter;
}

const current = () => get(state);
const nowIso = () => new Date().toISOString();
const listOf = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

function documentOf(s: GoalsDocument): GoalsDocument {
  return { goals: s.goals, goalTrash: s.goalTrash, habits: s.habits, habitTrash: s.habitTrash };
}

async function save(doc: GoalsDocument): Promise<void> {
  if (!current().hydrated || !repo) {
    console.warn('[goals] 还没读完就想写,已拦下');
    return;
  }
  try {
    await repo.set('goals', doc);
  } catch (err) {
    console.error('[goals] 目标保存失败', err);
    throw err;
  }
}

const writer = new SerialWriter<[GoalsDocument], void>(save, '目标');

/** Installs the change and queues a save of the whole document; the writer reports a failure. */
function commit(next: Partial<GoalsDocument>): void {
  state.update((s) => ({ ...s, ...next }));
  writer.run(documentOf(current())).catch(() => {});
}

/** Reads the document once; `source` replaces the app's repository (tests, tools). */
export function hydrate(source?: KvRepo): Promise<void> {
  hydration ??= load(source);
  return hydration;
}

async function load(source?: KvRepo): Promise<void> {
  let stored: unknown;
  try {
    const r = source ?? (await openRepo());
    stored = await r.get<unknown>('goals');
    repo = r;
  } catch (err) {
    console.error('[goals] 读取失败,本次进入只读', err);
    return;
  }
  const doc = storedDocument(stored);
  state.update((s) => ({ ...s, ...doc, hydrated: true }));
  if (stored == null) writer.run(documentOf(doc)).catch(() => {});
}

// A record is known by its id; other odd members are shown as they are (see `recordLabel`).
const isGoal = recordWith({ id: isText });
const isHabit = isGoal;

// Each list keeps the records it can work with; anything else is left out and logged.
function storedDocument(stored: unknown): GoalsDocument {
  const members = keepTyped('goals', 'goals', stored, {});
  const list = <T>(key: keyof GoalsDocument, check: typeof isGoal) => keepEntries<T>('goals', `goals.${key}`, members[key], check) ?? [];
  // Check-ins are added to and counted as a list of day keys; anything else starts the list afresh.
  const habits = (key: 'habits' | 'habitTrash') =>
    fillTypedEach('goals', `goals.${key}`, list<HabitRecord>(key, isHabit) as never[], { checkIns: listOfTexts }, { checkIns: [] }) as HabitRecord[];
  return {
    goals: list('goals', isGoal),
    goalTrash: list('goalTrash', isGoal),
    habits: habits('habits'),
    habitTrash: habits('habitTrash') as Trashed<HabitRecord>[],
  };
}

function idInUse(id: string): boolean {
  const s = current();
  return [s.goals, s.goalTrash, s.habits, s.habitTrash].some((list) => list.some((r) => r.id === id));
}

export function addGoal(fields: NewGoal): string | null {
  if (validateGoal(fields)) return null;
  const goal: GoalRecord = { ...fields, id: nextGoalsId('g', idInUse), createdAt: nowIso() };
  commit({ goals: [goal, ...current().goals] });
  return goal.id;
}

export function updateGoal(id: string, patch: Partial<Omit<GoalRecord, 'id'>>): void {
  if (!current().goals.some((g) => g.id === id)) return;
  commit({ goals: current().goals.map((g) => (g.id === id ? { ...g, ...patch, id } : g)) });
}

export function updateHabit(id: string, patch: Partial<Omit<HabitRecord, 'id'>>): void {
  if (!current().habits.some((h) => h.id === id)) return;
  commit({ habits: current().habits.map((h) => (h.id === id ? { ...h, ...patch, id } : h)) });
}

/** Moves an open goal before another one (to the end without one) and renumbers the open goals. */
export function reorderGoal(id: string, beforeId?: string | null): void {
  const { goals } = current();
  if (!goals.some((g) => g.id === id)) return;
  const open = [...openGoals(goals, todosSource())].sort(goalOrder);
  const from = open.findIndex((g) => g.id === id);
  if (from < 0 || beforeId === id) return;
  const order = open.map((g) => g.id);
  const moved = order.filter((x) => x !== id);
  const at = beforeId ? moved.indexOf(beforeId) : -1;
  moved.splice(at < 0 ? moved.length : at, 0, id);
  if (moved.every((x, i) => x === order[i])) return;
  const rank = new Map(moved.map((x, i) => [x, i]));
  commit({ goals: goals.map((g) => (rank.has(g.id) ? { ...g, manualRank: rank.get(g.id)! } : g)) });
}

export function addHabit(fields: NewHabit): string {
  const habit: HabitRecord = { ...fields, checkIns: [...(fields.checkIns ?? [])].sort(), id: nextGoalsId('h', idInUse), createdAt: nowIso() };
  commit({ habits: [...current().habits, habit] });
  return habit.id;
}

/** Takes back a record just created: a habit with check-ins goes to the trash, anything else is deleted. */
export function undoCreate(kind: GoalKind, id: string): void {
  if (kind === 'habit') {
    const habit = current().habits.find((h) => h.id === id);
    if (!habit) return;
    if (habit.checkIns?.length) return remove('habit', id);
    commit({ habits: current().habits.filter((h) => h.id !== id) });
    return;
  }
  if (!current().goals.some((g) => g.id === id)) return;
  commit({ goals: current().goals.filter((g) => g.id !== id) });
}

export function checkIn(habitId: string, day?: DateLike, options: { restore?: boolean } = {}): CheckInResult {
  const key = dayKey(day ?? Date.now());
  if (!options.restore && isFutureDay(key)) return 'future';
  const habit = current().habits.find((h) => h.id === habitId);
  if (!habit) return 'not-found';
  if (!options.restore && habitPeriodStatus(habit, key).satisfied) return 'satisfied';
  const checkIns = [...(habit.checkIns ?? []), key].sort();
  commit({ habits: current().habits.map((h) => (h.id === habitId ? { ...h, checkIns } : h)) });
  return 'wrote';
}

export function undoCheckIn(habitId: string, day?: DateLike): UndoCheckInResult {
  const habit = current().habits.find((h) => h.id === habitId);
  if (!habit) return 'not-found';
  const key = dayKey(day ?? Date.now());
  const checkIns = [...(habit.checkIns ?? [])];
  const at = checkIns.lastIndexOf(key);
  if (at < 0) return 'nothing-there';
  checkIns.splice(at, 1);
  commit({ habits: current().habits.map((h) => (h.id === habitId ? { ...h, checkIns } : h)) });
  return 'undone';
}

type AnyRecord = GoalRecord | HabitRecord;
const liveKey = (kind: GoalKind) => (kind === 'goal' ? 'goals' : 'habits');
const trashKey = (kind: GoalKind) => (kind === 'goal' ? 'goalTrash' : 'habitTrash');
const live = (kind: GoalKind) => current()[liveKey(kind)] as AnyRecord[];
const trash = (kind: GoalKind) => current()[trashKey(kind)] as Trashed<AnyRecord>[];

export function archive(kind: GoalKind, id: string, on: boolean): void {
  if (!live(kind).some((r) => r.id === id)) return;
  const next = live(kind).map((r) => {
    if (r.id !== id) return r;
    if (on) return { ...r, archivedAt: nowIso() };
    const { archivedAt: _gone, ...rest } = r;
    return rest;
  });
  commit({ [liveKey(kind)]: next });
}

export function remove(kind: GoalKind, id: string): void {
  const record = live(kind).find((r) => r.id === id);
  if (!record) return;
  commit({
    [liveKey(kind)]: live(kind).filter((r) => r.id !== id),
    [trashKey(kind)]: [{ ...record, deletedAt: nowIso() }, ...trash(kind)],
  });
  push({
    text: `${recordLabel(record)}删了`,
    icon: 'undo',
    actions: [{ label: '撤销', undo: true, onAction: () => restore(kind, id) }],
    key: `remove:${kind}:${id}`,
  });
}

export function restore(kind: GoalKind, id: string): void {
  const entry = trash(kind).find((r) => r.id === id);
  if (!entry) return;
  const { deletedAt: _gone, ...record } = entry;
  commit({
    [trashKey(kind)]: trash(kind).filter((r) => r.id !== id),
    // A live copy of the same id (sync may have brought it back meanwhile) gives way.
    [liveKey(kind)]: [record, ...live(kind).filter((r) => r.id !== id)],
  });
  dismissKey(`remove:${kind}:${id}`);
}

export function purge(kind: GoalKind, id: string): void {
  const entry = trash(kind).find((r) => r.id === id);
  if (!entry) return;
  commit({ [trashKey(kind)]: trash(kind).filter((r) => r.id !== id) });
  dismissKey(`remove:${kind}:${id}`);
  push({
    text: `${recordLabel(entry)}已从垃圾箱删掉`,
    icon: 'undo',
    key: `purge:${kind}:${id}`,
    actions: [
      {
        label: '撤销',
        undo: true,
        onAction: () => {
          if (trash(kind).some((r) => r.id === id)) return;
          commit({ [trashKey(kind)]: [entry, ...trash(kind)] });
        },
      },
    ],
  });
}

export function setHabitDraft(text: string | null): void {
  state.update((s) => ({ ...s, habitDraft: text }));
}

export function takeHabitDraft(): string | null {
  const draft = current().habitDraft;
  state.update((s) => ({ ...s, habitDraft: null }));
  return draft;
}

/** Installs the lists synchronisation merged and waits until they are written. */
export function applySync(document: Partial<GoalsDocument>): Promise<void> {
  const doc: GoalsDocument = {
    goals: listOf(document.goals),
    goalTrash: listOf(document.goalTrash),
    habits: listOf(document.habits),
    habitTrash: listOf(document.habitTrash),
  };
  state.update((s) => ({ ...s, ...doc }));
  return writer.run(doc);
}

/** Saves the current document; resolves once it (and everything queued before it) is written. */
export function flushGoals(): Promise<void> {
  return writer.run(documentOf(current()));
}

export const useGoals = {
  subscribe: goalsState.subscribe,
  hydrate,
  addGoal,
  updateGoal,
  updateHabit,
  reorderGoal,
  addHabit,
  undoCreate,
  checkIn,
  undoCheckIn,
  archive,
  remove,
  restore,
  purge,
  setHabitDraft,
  takeHabitDraft,
  applySync,
};
