// The repository adapter: every read and write the assistant makes on the planner's stores. Reads
// hand out views (copies); writes answer a `WriteOutcome`, so a tool can tell "not there" from
// "done" and never claims a change that did not happen.
import { get } from 'svelte/store';
import { dayjs } from '../../shell/dates';
import type { ItemDraft } from '../../planner/draft';
import { focusByTodo, focusRecordsBetween, isFinishedPomodoro, lastFocusDay } from '../../planner/focus/stats';
import { focusDurationMs, type FocusRecord } from '../../planner/focus/model';
import { focusState } from '../../planner/focus/useFocus';
import { validateGoal } from '../../planner/goals/goalRules';
import * as goalStore from '../../planner/goals/useGoals';
import type { GoalRecord, GoalsDocument, HabitRecord } from '../../planner/goals/model';
import type { ReminderItem } from '../../planner/reminders/items';
import { runningEngine, useReminders, NOT_AGAIN_TODAY_TEXT } from '../../planner/reminders/store';
import { dayKey, slotsOn, type ItemSource, type SlotRecord, type TodoRecord } from '../../planner/schedule';
import { useSchedule } from '../../planner/store';
import { chatSource } from './provenance';
import { memorySource } from './memorySource';
import { listUpcoming } from './upcoming';
import { eventView, goalView, habitView, memoryHit, slotView, todoView } from './views';
import type { GoalKindName, MemoryFact, MemorySource, ScheduleRepo, SnoozeOutcome, WriteOutcome } from './types';

export const DELETED_TODO_TITLE = '已删除的待办';
export const CANCELLED_NOTE = '已取消';

type Schedule = Pick<
  typeof useSchedule,
  | 'get'
  | 'addDraft'
  | 'updateEvent'
  | 'deleteEvent'
  | 'updateTodo'
  | 'deleteTodo'
  | 'restoreTodo'
  | 'addSlot'
  | 'updateSlot'
  | 'deleteSlot'
  | 'clearSlotsOn'
  | 'restoreSlots'
>;

type Goals = Pick<typeof goalStore, 'addGoal' | 'updateGoal' | 'addHabit' | 'checkIn' | 'undoCheckIn' | 'remove' | 'restore'> & {
  state(): GoalsDocument;
};

interface Reminders {
  items(): readonly ReminderItem[];
  snooze(id: string, minutes: number): number | null;
  dismiss(id: string, note: string): void;
  restore(id: string): boolean;
}

export interface RepoDeps {
  schedule: Schedule;
  goals: Goals;
  focusRecords(): readonly FocusRecord[];
  reminders: Reminders;
  memory(): MemorySource;
  now(): number;
  source(now: number): ItemSource | undefined;
}

const defaultDeps = (): RepoDeps => ({
  schedule: useSchedule,
  goals: { ...goalStore, state: () => get(goalStore.goalsState) },
  focusRecords: () => get(focusState).records,
  reminders: {
    // The engine's own list, so a snooze or dismissal just made is seen at once.
    items: () => runningEngine()?.items ?? useReminders.get().items,
    snooze: (id, minutes) => useReminders.snooze(id, minutes, true),
    dismiss: (id, note) => useReminders.dismiss(id, note),
    restore: (id) => useReminders.restore(id),
  },
  memory: memorySource,
  now: () => Date.now(),
  source: chatSource,
});

const ok = <R>(row: R): WriteOutcome<R> => ({ ok: true, row });
const notFound: WriteOutcome<never> = { ok: false, why: 'not-found' };
const notWritten: WriteOutcome<never> = { ok: false, why: 'not-written' };
const noTarget: WriteOutcome<never> = { ok: false, why: 'no-target' };

export function createScheduleRepo(overrides: Partial<RepoDeps> = {}): ScheduleRepo {
  const d: RepoDeps = { ...defaultDeps(), ...overrides };
  const lists = () => d.schedule.get();
  const event = (id: string) => lists().events.find((e) => e.id === id);
  const liveTodo = (id: string) => lists().todos.find((t) => t.id === id);
  const trashed = (id: string) => lists().trash.find((t) => t.id === id);
  const anyTodo = (id: string): TodoRecord | undefined => liveTodo(id) ?? trashed(id);
  const slot = (id: string) => lists().slots.find((s) => s.id === id);
  const todoTitle = (id: string) => anyTodo(id)?.title;
  const slotRows = (slots: SlotRecord[]) => slots.map((s) => slotView(s, todoTitle(s.todoId)));

  const goalsDoc = () => d.goals.state();
  // A goals store that was never read keeps writes in memory only: they would be gone at the next
  // start, so they are answered as not written.
  const goalsUnread = () => (goalsDoc() as { hydrated?: boolean }).hydrated === false;
  const goalOf = (g: GoalRecord) => goalView(g, lists().todos, d.now());
  const live = (kind: GoalKindName, id: string) =>
    (kind === 'goal' ? goalsDoc().goals : goalsDoc().habits).find((r: GoalRecord | HabitRecord) => r.id === id);
  const inTrash = (kind: GoalKindName, id: string) =>
    (kind === 'goal' ? goalsDoc().goalTrash : goalsDoc().habitTrash).find((r: GoalRecord | HabitRecord) => r.id === id);
  const viewOf = (kind: GoalKindName, r: GoalRecord | HabitRecord) => (kind === 'goal' ? goalOf(r as GoalRecord) : habitView(r as HabitRecord));
  const habit = (id: string) => goalsDoc().habits.find((h) => h.id === id);

  const today = () => dayKey(d.now());
  /** A reminder id of today's list as it is; else today's open item of that event or to-do. */
  function resolveReminder(id: string): ReminderItem | undefined {
    const items = d.reminders.items();
    const named = items.find((it) => it.id === id);
    if (named) return named;
    const key = today();
    return items.find((it) => it.refId === id && it.id.endsWith(key) && it.state !== 'done' && it.state !== 'skipped');
  }

  function add(draft: Omit<ItemDraft, 'kind'>, kind: 'event' | 'todo'): string {
    return d.schedule.addDraft({ ...draft, kind } as ItemDraft, d.source(d.now()));
  }

  const facts = (): readonly MemoryFact[] => d.memory().facts();
  const fact = (id: string) => facts().find((f) => f.id === id);
  const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

  return {
    async listUpcoming(days) {
      const s = lists();
      return listUpcoming(s.events, s.todos, days, d.now());
    },

    async getById(kind, id) {
      if (!lists().hydrated) return { status: 'error' };
      if (kind === 'event') {
        const e = event(id);
        return e ? { status: 'found', item: eventView(e) } : { status: 'not-found' };
      }
      const t = anyTodo(id);
      return t ? { status: 'found', item: todoView(t) } : { status: 'not-found' };
    },

    async createEvent(draft) {
      const id = add(draft, 'event');
      const e = event(id);
      return e ? ok(e) : notWritten;
    },
    async updateEvent(id, patch) {
      if (!event(id)) return notFound;
      d.schedule.updateEvent(id, patch);
      const e = event(id);
      return e ? ok(e) : notFound;
    },
    async deleteEvent(id) {
      const e = event(id);
      if (!e) return notFound;
      // The receipt card carries this delete's one undo; the store's own toast would be a second.
      d.schedule.deleteEvent(id, { silent: true });
      return event(id) ? notFound : ok(e);
    },

    async createTodo(draft) {
      const id = add(draft, 'todo');
      const t = liveTodo(id);
      return t ? ok(t) : notWritten;
    },
    async updateTodo(id, patch) {
      if (!anyTodo(id)) return notFound;
      d.schedule.updateTodo(id, patch);
      const t = anyTodo(id);
      return t ? ok(t) : notFound;
    },
    async completeTodo(id) {
      const t = liveTodo(id);
      if (!t) return notFound;
      if (!t.done) d.schedule.updateTodo(id, { done: true, doneAt: new Date(d.now()).toISOString() });
      return ok(liveTodo(id) ?? t);
    },
    async deleteTodo(id) {
      if (!liveTodo(id)) return notFound;
      d.schedule.deleteTodo(id, { silent: true });
      const t = trashed(id);
      return t ? ok(t) : notFound;
    },
    async restoreTodo(id) {
      if (!trashed(id)) return liveTodo(id) ? ok(liveTodo(id)!) : notFound;
      d.schedule.restoreTodo(id);
      const t = liveTodo(id);
      return t ? ok(t) : notFound;
    },

    async listGoals() {
      return goalsDoc().goals.filter((g) => !g.archivedAt).map(goalOf);
    },
    async listHabits() {
      return goalsDoc().habits.filter((h) => !h.archivedAt).map(habitView);
    },
    async createGoal({ title, note, targetAt, targetNote }) {
      if (goalsUnread()) return notWritten;
      const id = d.goals.addGoal({ title, note, targetAt, targetNote });
      const g = id ? goalsDoc().goals.find((r) => r.id === id) : undefined;
      return g ? ok(goalOf(g)) : noTarget;
    },
    async updateGoal(id, patch) {
      if (goalsUnread()) return notWritten;
      const before = live('goal', id) as GoalRecord | undefined;
      if (!before) return notFound;
      // A change that would leave the goal without a name or an end is refused, as a new one would be.
      const issue = validateGoal({ ...before, ...patch });
      if (issue) return { ok: false, why: issue };
      d.goals.updateGoal(id, patch);
      const g = live('goal', id) as GoalRecord | undefined;
      return g ? ok(goalOf(g)) : notFound;
    },
    async createHabit({ title, note, cadence }) {
      if (goalsUnread()) return notWritten;
      const id = d.goals.addHabit({ title, note, cadence });
      const h = habit(id);
      return h ? ok(habitView(h)) : notFound;
    },
    async checkInHabit(id, day) {
      if (goalsUnread()) return notWritten;
      const before = habit(id);
      if (!before) return notFound;
      const wrote = d.goals.checkIn(id, day);
      const after = habit(id) ?? before;
      return { ok: true, row: habitView(after), wrote, changed: (after.checkIns ?? []).length !== (before.checkIns ?? []).length };
    },
    async undoCheckInHabit(id, day) {
      if (goalsUnread()) return notWritten;
      const before = habit(id);
      if (!before) return notFound;
      const undone = d.goals.undoCheckIn(id, day);
      const after = habit(id) ?? before;
      return { ok: true, row: habitView(after), undone, changed: (after.checkIns ?? []).length !== (before.checkIns ?? []).length };
    },
    async removeGoalOrHabit(kind, id) {
      if (goalsUnread()) return notWritten;
      const r = live(kind, id);
      if (!r) return notFound;
      d.goals.remove(kind, id);
      return ok(viewOf(kind, r));
    },
    async restoreGoalOrHabit(kind, id) {
      if (goalsUnread()) return notWritten;
      const r = inTrash(kind, id);
      if (!r) return notFound;
      d.goals.restore(kind, id);
      return ok(viewOf(kind, r));
    },

    async focusStats(range) {
      const now = d.now();
      const all = d.focusRecords();
      const [from, to] = 'kind' in range ? [today(), today()] : [range.from, range.to];
      const inRange = focusRecordsBetween(all, from, to, now);
      const ms = inRange.reduce((sum, r) => sum + focusDurationMs(r), 0);
      const { rows, loose } = focusByTodo(inRange, now);
      const last = lastFocusDay(all, now);
      return {
        totalMinutes: Math.floor(ms / 60_000),
        pomodoros: inRange.filter(isFinishedPomodoro).length,
        byTodo: rows.map((r) => ({ title: todoTitle(r.todoId) ?? DELETED_TODO_TITLE, minutes: r.minutes })),
        unlinked: loose,
        ...(last ? { lastDay: last } : {}),
      };
    },

    async listSlots(day) {
      return slotRows(slotsOn(lists().slots, day));
    },
    async listSlotsRange(from, to) {
      const start = dayjs(from).startOf('day').valueOf();
      const end = dayjs(to).endOf('day').valueOf();
      const within = lists()
        .slots.filter((s) => {
          const at = Date.parse(s.startAt);
          return at >= start && at <= end;
        })
        .sort((a, b) => Date.parse(a.startAt) - Date.parse(b.startAt));
      return slotRows(within);
    },
    async createSlot(todoId, startAt, endAt) {
      return d.schedule.addSlot(todoId, startAt, endAt, 'agent');
    },
    async updateSlot(id, patch) {
      if (!slot(id)) return notFound;
      d.schedule.updateSlot(id, patch);
      const s = slot(id);
      return s ? ok(slotView(s, todoTitle(s.todoId))) : notFound;
    },
    async deleteSlot(id) {
      const s = slot(id);
      if (!s) return notFound;
      d.schedule.deleteSlot(id);
      return slot(id) ? notFound : ok(slotView(s, todoTitle(s.todoId)));
    },
    async clearSlots(day) {
      return d.schedule.clearSlotsOn(day, 'agent');
    },
    async restoreSlots(slots) {
      return d.schedule.restoreSlots(slots);
    },

    // A standalone reminder is an event whose reminder fires at its start.
    async setReminder(draft) {
      return add({ ...draft, remindBeforeMin: 0 }, 'event');
    },
    async snoozeReminder(id, minutes): Promise<SnoozeOutcome> {
      const item = resolveReminder(id);
      if (!item) return { ok: false };
      const answer = d.reminders.snooze(item.id, minutes);
      const after = d.reminders.items().find((it) => it.id === item.id);
      if (answer === null || after?.state !== 'snoozed') {
        return { ok: true, collected: true, note: after?.note || item.note || NOT_AGAIN_TODAY_TEXT };
      }
      return { ok: true, minutes: answer };
    },
    async cancelReminder(id) {
      const item = resolveReminder(id);
      if (!item) return false;
      d.reminders.dismiss(item.id, CANCELLED_NOTE);
      return true;
    },
    async restoreReminder(id) {
      const items = d.reminders.items();
      const key = today();
      const item = items.find((it) => it.id === id) ?? items.find((it) => it.refId === id && it.id.endsWith(key));
      if (!item) return false;
      return d.reminders.restore(item.id);
    },

    async searchMemory(query, count) {
      const q = String(query ?? '').trim();
      const hits = facts().filter((f) => q === '' || f.text.includes(q));
      return hits.slice(0, Math.max(0, count)).map(memoryHit);
    },
    async countMemory() {
      return facts().length;
    },
    async addMemory(text, kind) {
      const store = d.memory();
      const before = new Set(store.facts().map((f) => f.id));
      store.add(text, kind ? { source: { at: new Date(d.now()).toISOString(), kind } } : undefined);
      // Only a fact that was not there before is the new one: an add the store refused (an empty
      // text, a read-only store) must not hand back the id of some older fact.
      const first = store.facts()[0];
      return first && !before.has(first.id) ? first.id : '';
    },
    async updateMemory(id, text) {
      if (!fact(id)) return notFound;
      d.memory().update(id, text);
      const f = fact(id);
      return f ? ok(f) : notFound;
    },
    async deleteMemory(id) {
      const f = fact(id);
      if (!f) return notFound;
      d.memory().remove(id);
      return ok(f);
    },
    async getMemory(id) {
      const f = fact(id);
      return f ? { id: f.id, text: f.text, snapshot: copy(f) } : null;
    },
  };
}
