// The one record of services through which the assistant and its tools see the rest of the app.
// Nothing in the assistant touches a store directly: the repository below is the only way in.
import type { ItemDraft } from '../../planner/draft';
import type { GoalRecord, HabitCadence, HabitRecord } from '../../planner/goals/model';
import type { EventRecord, RepeatCustom, RepeatKind, SlotRecord, TodoRecord } from '../../planner/schedule';

/** What the repository answers for a write. */
export type WriteOutcome<R = unknown> = { ok: true; row: R } | { ok: false; why: 'not-found' | 'not-written' | 'no-target' | 'no-title' };

export interface EventView {
  id: string;
  title: string;
  startAt: string;
  endAt?: string;
  location?: string;
  url?: string;
  note?: string;
  remindBeforeMin?: number;
  repeat?: RepeatKind;
  allDay?: boolean;
  repeatCustom?: RepeatCustom;
  skippedOn: string[];
}

export interface TodoView {
  id: string;
  title: string;
  dueAt?: string;
  priority?: TodoRecord['priority'];
  note?: string;
  allDay?: boolean;
  goalId?: string;
}

export interface GoalView {
  id: string;
  title: string;
  note?: string;
  targetAt?: string;
  targetNote?: string;
  doneAt?: string;
  archivedAt?: string;
}

export interface HabitView {
  id: string;
  title: string;
  note?: string;
  cadence: HabitCadence;
  checkIns: string[];
  archivedAt?: string;
}

export interface SlotView {
  id: string;
  todoId: string;
  startAt: string;
  endAt: string;
  done?: boolean;
  by: SlotRecord['by'];
  todoTitle?: string;
}

export interface MemoryHit {
  id: string;
  text: string;
  kind?: string;
  at: string;
}

/** A remembered fact as the memory store keeps it. */
export interface MemoryFact {
  id: string;
  text: string;
  createdAt: string;
  category?: string;
  source?: { at: string; kind?: string };
}

/**
 * The memory store as the repository needs it. The store itself is built with the memory tool;
 * until it is installed (`setMemorySource`) reading fails and writing answers nothing.
 */
export interface MemorySource {
  facts(): readonly MemoryFact[];
  add(text: string, options?: { source?: { at: string; kind?: string } }): void;
  update(id: string, text: string): void;
  remove(id: string): void;
  /** Puts a removed fact back with its own id and fields (undo of a delete). */
  restore?(fact: MemoryFact): void;
}

export interface UpcomingList {
  events: EventView[];
  todos: TodoView[];
  horizonDays: number;
  truncated: boolean;
}

export type FocusRange = { kind: 'today' } | { from: string; to: string };

export interface FocusStats {
  totalMinutes: number;
  pomodoros: number;
  byTodo: { title: string; minutes: number }[];
  unlinked: number;
  lastDay?: string;
}

export type GetByIdAnswer = { status: 'error' } | { status: 'not-found' } | { status: 'found'; item: EventView | TodoView };

export type CheckInOutcome = WriteOutcome<HabitView> & { wrote?: string; undone?: string; changed?: boolean };

export type SnoozeOutcome = { ok: false } | { ok: true; collected: true; note: string } | { ok: true; minutes: number };

export type GoalKindName = 'goal' | 'habit';

export interface ScheduleRepo {
  listUpcoming(days: number): Promise<UpcomingList>;
  getById(kind: string, id: string): Promise<GetByIdAnswer>;
  createEvent(draft: Omit<ItemDraft, 'kind'> & { kind?: ItemDraft['kind'] }): Promise<WriteOutcome<EventRecord>>;
  updateEvent(id: string, patch: Partial<EventRecord>): Promise<WriteOutcome<EventRecord>>;
  deleteEvent(id: string): Promise<WriteOutcome<EventRecord>>;
  createTodo(draft: Omit<ItemDraft, 'kind'> & { kind?: ItemDraft['kind'] }): Promise<WriteOutcome<TodoRecord>>;
  updateTodo(id: string, patch: Partial<TodoRecord>): Promise<WriteOutcome<TodoRecord>>;
  completeTodo(id: string): Promise<WriteOutcome<TodoRecord>>;
  deleteTodo(id: string): Promise<WriteOutcome<TodoRecord>>;
  restoreTodo(id: string): Promise<WriteOutcome<TodoRecord>>;
  listGoals(): Promise<GoalView[]>;
  listHabits(): Promise<HabitView[]>;
  createGoal(fields: { title: string; note?: string; targetAt?: string; targetNote?: string }): Promise<WriteOutcome<GoalView>>;
  updateGoal(id: string, patch: Partial<Omit<GoalRecord, 'id'>>): Promise<WriteOutcome<GoalView>>;
  createHabit(fields: { title: string; note?: string; cadence: HabitCadence }): Promise<WriteOutcome<HabitView>>;
  checkInHabit(id: string, day?: string): Promise<CheckInOutcome>;
  undoCheckInHabit(id: string, day?: string): Promise<CheckInOutcome>;
  removeGoalOrHabit(kind: GoalKindName, id: string): Promise<WriteOutcome<GoalView | HabitView>>;
  restoreGoalOrHabit(kind: GoalKindName, id: string): Promise<WriteOutcome<GoalView | HabitView>>;
  focusStats(range: FocusRange): Promise<FocusStats>;
  listSlots(day: string): Promise<SlotView[]>;
  listSlotsRange(from: string, to: string): Promise<SlotView[]>;
  createSlot(todoId: string, startAt: string, endAt: string): Promise<string>;
  updateSlot(id: string, patch: Partial<SlotRecord>): Promise<WriteOutcome<SlotView>>;
  deleteSlot(id: string): Promise<WriteOutcome<SlotView>>;
  clearSlots(day: string): Promise<number>;
  restoreSlots(slots: SlotRecord[]): Promise<number>;
  setReminder(draft: Omit<ItemDraft, 'kind'> & { kind?: ItemDraft['kind'] }): Promise<string>;
  snoozeReminder(id: string, minutes: number): Promise<SnoozeOutcome>;
  cancelReminder(id: string): Promise<boolean>;
  restoreReminder(id: string): Promise<boolean>;
  searchMemory(query: string, count: number): Promise<MemoryHit[]>;
  countMemory(): Promise<number>;
  addMemory(text: string, kind?: string): Promise<string>;
  updateMemory(id: string, text: string): Promise<WriteOutcome<MemoryFact>>;
  deleteMemory(id: string): Promise<WriteOutcome<MemoryFact>>;
  getMemory(id: string): Promise<{ id: string; text: string; snapshot: MemoryFact } | null>;
}

export interface FailureInfo {
  name: string;
  message: string;
  stack?: string;
}

export interface TelemetryPort {
  toolFailure(place: string, error: FailureInfo): void;
  schemaReject(tool: string, field: string, text: string): void;
  badTimeZone(zone: string, place: string): void;
  /** A repository answered a write without a `WriteOutcome`. */
  staleWrite?(tool: string, operation: string): void;
}

export type ConfirmAnswer<D = ItemDraft> = { accepted: true; final: D } | { accepted: false; reason?: 'no-ui' | 'stopped' };
export type AskAnswer = { answered: true; picked: string[] } | { answered: false };
/** One option of a question: its label, and what choosing it does when the model said so. */
export interface AskChoice {
  label: string;
  description?: string;
}

export interface ConfirmPort {
  request(draft: ItemDraft, signal?: AbortSignal): Promise<ConfirmAnswer>;
  notifyUndoable(text: string, undo: () => unknown): void;
}

export interface AskPort {
  request(question: string, options: AskChoice[], multi: boolean, signal?: AbortSignal): Promise<AskAnswer>;
}

export type RuleParseAnswer = { draft: ItemDraft } | { draft: null; error?: string };

export interface AgentPorts {
  repo: ScheduleRepo;
  ruleParse(text: string): RuleParseAnswer;
  telemetry: TelemetryPort;
  notice: { say(text: string): void };
  receipt?: { cards(text: string, displays: unknown[]): void };
  clock: { now(): number; timeZone(): string };
  confirm: ConfirmPort;
  ask: AskPort;
  net: { online(): boolean; fetch: typeof fetch };
  persona: { card(): string; nickname(): string | undefined; readonly replyLang: string };
  quota: { exhausted(): boolean; privacyMode(): boolean; hasAccount(): boolean };
  /** The current turn's user text; added when the tools are built. */
  turn?: { text(): string };
}

export interface ToolFailureEntry {
  at: string;
  tool: string;
  name: string;
  message: string;
  stack?: string;
}

export interface Provenance {
  text: string;
  sessionId: string;
  sessionTitle: string;
}

export type { EventRecord, TodoRecord, SlotRecord, GoalRecord, HabitRecord };
