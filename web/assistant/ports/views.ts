// The records the repository hands out when it reads: fresh copies holding only the fields the tools
// use, so nothing the assistant does to them can touch a store's own records.
import { goalState, linkedTodosOf } from '../../planner/goals/goalRules';
import type { GoalRecord, HabitRecord } from '../../planner/goals/model';
import type { EventRecord, SlotRecord, TodoRecord } from '../../planner/schedule';
import type { EventView, GoalView, HabitView, MemoryFact, MemoryHit, SlotView, TodoView } from './types';

const clone = <T>(v: T): T => (v === undefined ? v : (JSON.parse(JSON.stringify(v)) as T));

/** The given fields, without those that are undefined. */
function pick<T extends object>(fields: T): T {
  return Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined)) as T;
}

export function eventView(e: EventRecord, at?: { startAt: string; endAt?: string }): EventView {
  return pick({
    id: e.id,
    title: e.title,
    startAt: at ? at.startAt : e.startAt,
    endAt: at ? at.endAt : e.endAt,
    location: e.location,
    url: e.url,
    note: e.note,
    remindBeforeMin: e.remindBeforeMin,
    repeat: e.repeat,
    allDay: e.allDay,
    repeatCustom: clone(e.repeatCustom),
    skippedOn: [...(e.skippedOn ?? [])],
  });
}

export function todoView(t: TodoRecord): TodoView {
  return pick({
    id: t.id,
    title: t.title,
    dueAt: t.dueAt,
    priority: t.priority,
    note: t.note,
    allDay: t.allDay,
    goalId: t.goalId || undefined,
  });
}

/** A goal all of whose linked to-dos are done counts as done at the latest of their completions. */
export function goalView(g: GoalRecord, todos: readonly Pick<TodoRecord, 'goalId' | 'done' | 'doneAt'>[], now: number): GoalView {
  let doneAt = g.doneAt;
  const linked = linkedTodosOf(g, todos);
  if (!doneAt && goalState(g, linked) === 'all-linked') {
    const times = linked.map((t) => t.doneAt).filter((t): t is string => typeof t === 'string' && t !== '');
    doneAt = times.length ? times.reduce((a, b) => (Date.parse(b) > Date.parse(a) ? b : a)) : new Date(now).toISOString();
  }
  return pick({
    id: g.id,
    title: g.title,
    note: g.note,
    targetAt: g.targetAt,
    targetNote: g.targetNote,
    doneAt,
    archivedAt: g.archivedAt,
  });
}

export function habitView(h: HabitRecord): HabitView {
  return pick({
    id: h.id,
    title: h.title,
    note: h.note,
    cadence: { ...h.cadence },
    checkIns: [...(h.checkIns ?? [])],
    archivedAt: h.archivedAt,
  });
}

export function slotView(s: SlotRecord, todoTitle?: string): SlotView {
  return pick({ id: s.id, todoId: s.todoId, startAt: s.startAt, endAt: s.endAt, done: s.done, by: s.by, todoTitle });
}

export function memoryHit(f: MemoryFact): MemoryHit {
  return pick({ id: f.id, text: f.text, kind: f.source?.kind || undefined, at: f.source?.at || f.createdAt });
}
