// Time slots reserved for to-dos. Changes to slots show nothing to the user.
import { dayKey, type DateLike, type SlotRecord } from '../schedule';
import { nextId } from './ids';
import { commit, current, merged } from './state';

export function addSlot(todoId: string, startAt: string, endAt: string, by: SlotRecord['by'] = 'manual'): string {
  const s = current();
  const id = nextId(s);
  commit({ slots: [...s.slots, { id, todoId, startAt, endAt, by }] });
  return id;
}

export function updateSlot(id: string, patch: Partial<SlotRecord>): void {
  const slots = current().slots;
  if (!slots.some((x) => x.id === id)) return;
  commit({ slots: slots.map((x) => (x.id === id ? { ...merged(x, patch), id } : x)) });
}

export function deleteSlot(id: string): void {
  const slots = current().slots;
  if (!slots.some((x) => x.id === id)) return;
  commit({ slots: slots.filter((x) => x.id !== id) });
}

/** Adds the slots whose id is not there yet; answers how many were added. */
export function restoreSlots(list: SlotRecord[]): number {
  const slots = current().slots;
  const have = new Set(slots.map((x) => x.id));
  const added: SlotRecord[] = [];
  for (const x of list) {
    if (!x.id || have.has(x.id)) continue;
    have.add(x.id);
    added.push(x);
  }
  if (added.length > 0) commit({ slots: [...slots, ...added] });
  return added.length;
}

/** Removes the day's slots placed by `by` (every slot of the day when empty); answers how many. */
export function clearSlotsOn(day: DateLike, by: string = 'agent'): number {
  const slots = current().slots;
  const key = dayKey(day);
  const keep = slots.filter((x) => dayKey(x.startAt) !== key || (by !== '' && x.by !== by));
  const removed = slots.length - keep.length;
  if (removed > 0) commit({ slots: keep });
  return removed;
}
