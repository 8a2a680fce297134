// What an edge resize on the day timeline writes, by the kind of block.
import { push } from '../../shell/toast/toastStore';
import { useSchedule } from '../store';
import type { Edge } from '../timeline';
import { DEFAULT_LENGTH_MIN, resizedRange, resizedText, type TimelineItem } from './items';

const UNDO = '撤销';

export function commitResize(item: TimelineItem, edge: Edge, dMin: number): void {
  if (item.kind === 'event') {
    // The event's own start and end, also for a repeating one: the series keeps its first day.
    const ev = useSchedule.get().events.find((e) => e.id === item.occ.event.id);
    if (!ev) return;
    const old = { startAt: ev.startAt, endAt: ev.endAt };
    const next = resizedRange(ev.startAt, ev.endAt, DEFAULT_LENGTH_MIN.event, edge, dMin);
    useSchedule.updateEvent(ev.id, next);
    push({ text: resizedText(ev.title, next.startAt, next.endAt), icon: 'check', actions: [{ label: UNDO, undo: true, onAction: () => useSchedule.updateEvent(ev.id, old) }] });
  } else if (item.kind === 'todo') {
    const todo = useSchedule.get().todos.find((t) => t.id === item.todo.id);
    if (!todo?.dueAt) return;
    const old = { dueAt: todo.dueAt, endAt: todo.endAt };
    const next = resizedRange(todo.dueAt, todo.endAt, DEFAULT_LENGTH_MIN.todo, edge, dMin);
    useSchedule.updateTodo(todo.id, { dueAt: next.startAt, endAt: next.endAt });
    push({ text: resizedText(todo.title, next.startAt, next.endAt), icon: 'check', actions: [{ label: UNDO, undo: true, onAction: () => useSchedule.updateTodo(todo.id, old) }] });
  } else if (item.kind === 'slot') {
    const slot = useSchedule.get().slots.find((s) => s.id === item.slot.id);
    if (!slot) return;
    const next = resizedRange(slot.startAt, slot.endAt, DEFAULT_LENGTH_MIN.todo, edge, dMin);
    // Only the moved edge is written; slot changes give no toast.
    useSchedule.updateSlot(slot.id, edge === 'start' ? { startAt: next.startAt } : { endAt: next.endAt });
  }
}
