// Where synchronisation meets the running reminder engine: it reads the reminder states, hands
// states back, and may replace the state of every reminder the engine builds.
import type { ReminderScheduler, SyncedReminderState } from './engine';
import type { ReminderItem, ReminderStateRecord } from './items';

type Adopter = (item: ReminderItem) => ReminderItem;

let running: ReminderScheduler | null = null;
let onApplied: (() => void) | null = null;
let adopter: Adopter | null = null;

/** The reminders store registers its engine, and how to refresh itself after synced changes. */
export function setRunningReminders(engine: ReminderScheduler | null, refresh: (() => void) | null = null): void {
  running = engine;
  onApplied = engine ? refresh : null;
}

export function setReminderAdopter(fn: Adopter | null): void {
  adopter = fn;
}

/** The engine's `adopt`: the installed adopter's answer, or the item itself. */
export function adoptReminder(item: ReminderItem): ReminderItem {
  return adopter ? adopter(item) : item;
}

export function exportReminderStates(): ReminderStateRecord[] {
  return running ? running.exportStates() : [];
}

export function applyReminderStates(records: readonly SyncedReminderState[]): number {
  if (!running || !Array.isArray(records)) return 0;
  const changed = running.applySynced(records);
  if (changed > 0) onApplied?.();
  return changed;
}
