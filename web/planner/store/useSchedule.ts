// The schedule store: events, to-dos, slots and the to-do trash, and every change to them.
import { registerScheduleActions } from '../../platform/scheduleHook';
import type { ItemDraft } from '../draft';
import type { DateLike, ItemSource } from '../schedule';
import { addDraft } from './draft';
import * as events from './events';
import { hydrate, onHydrated, whenHydrated } from './hydrate';
import { scheduleWriter } from './persist';
import * as slots from './slots';
import { current, scheduleState, snapshot, type ScheduleLists } from './state';
import * as subtasks from './subtasks';
import * as todos from './todos';
import * as trash from './trash';
import { followDayChange, setAnchor, setView, shiftAnchor, watchDayChange } from './view';

export type ItemKind = 'event' | 'todo';

/** Installs the lists sync hands over (any of the four) and waits for their save. */
async function applySync(parts: Partial<ScheduleLists>): Promise<void> {
  const next: Partial<ScheduleLists> = {};
  if (parts.events) next.events = parts.events;
  if (parts.todos) next.todos = parts.todos;
  if (parts.trash) next.trash = parts.trash;
  if (parts.slots) next.slots = parts.slots;
  scheduleState.update((s) => ({ ...s, ...next }));
  await scheduleWriter.run(snapshot());
}

function setItemTime(kind: ItemKind, id: string, at: DateLike): void {
  if (kind === 'event') events.setEventTime(id, at);
  else todos.setTodoTime(id, at);
}

export const useSchedule = {
  subscribe: scheduleState.subscribe,
  /** The state right now, for callers outside components. */
  get: current,
  hydrate,
  whenHydrated,
  applySync,
  setAnchor,
  setView,
  shiftAnchor,
  followDayChange,
  watchDayChange,
  addDraft,
  setItemTime,
  updateEvent: events.updateEvent,
  moveEvent: events.moveEvent,
  moveOccurrence: events.moveOccurrence,
  toggleEventDone: events.toggleEventDone,
  skipOccurrence: events.skipOccurrence,
  deleteEvent: events.deleteEvent,
  undoCreateEvent: events.undoCreateEvent,
  restoreEventExact: events.restoreEventExact,
  updateTodo: todos.updateTodo,
  toggleTodo: todos.toggleTodo,
  setTodoBucket: todos.setTodoBucket,
  postponeTodo: todos.postponeTodo,
  postponeAllUndone: todos.postponeAllUndone,
  reorderTodo: todos.reorderTodo,
  clearManualOrder: todos.clearManualOrder,
  restoreTodoExact: todos.restoreTodoExact,
  undoCreateTodo: todos.undoCreateTodo,
  deleteTodo: trash.deleteTodo,
  restoreTodo: trash.restoreTodo,
  purgeTodo: trash.purgeTodo,
  emptyTrash: trash.emptyTrash,
  addSubtask: subtasks.addSubtask,
  toggleSubtask: subtasks.toggleSubtask,
  removeSubtask: subtasks.removeSubtask,
  addSlot: slots.addSlot,
  updateSlot: slots.updateSlot,
  deleteSlot: slots.deleteSlot,
  restoreSlots: slots.restoreSlots,
  clearSlotsOn: slots.clearSlotsOn,
};

export type UseSchedule = typeof useSchedule;

// In a plain browser the mini bar's hand-offs act on this page's store; they wait until the stored
// lists are in, so an early add is not lost under the hydrated ones.
onHydrated(() =>
  registerScheduleActions({
    addDraft: (draft, source) => addDraft(draft as ItemDraft, source as ItemSource | undefined),
    deleteTodo: (id) => trash.deleteTodo(id),
    deleteEvent: (id) => events.deleteEvent(id),
  }),
);
