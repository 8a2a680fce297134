// On phones the system delivers reminders while the program is not running: it gets the day's
// due reminders, and hands back the actions it stored meanwhile. Desktop builds never use this.
import { isCareKind, reminderDueAt, type ReminderItem, type ReminderKind, type ReminderState } from './items';

export interface NativeReminderItem {
  id: string;
  kind: string;
  title: string;
  body: string;
  /** ISO time at which it is due. */
  dueAt: string;
  intrusive: boolean;
}

export interface NativeReminderAction {
  verb: string;
  id: string;
  atMs?: number;
}

export const NATIVE_SYNC_STATES: readonly ReminderState[] = ['pending', 'fired', 'snoozed', 'quiet_held'];
/** Rounds of draining the stored actions at start, while the system still has some. */
export const DRAIN_ROUNDS = 3;

function nativeKind(kind: ReminderKind): string {
  if (isCareKind(kind)) return 'care';
  if (kind === 'daily_brief') return 'brief';
  if (kind === 'daily_review') return 'review';
  return kind;
}

export function toNativeItems(items: readonly ReminderItem[], isIntrusive: (kind: ReminderKind) => boolean): NativeReminderItem[] {
  const out: NativeReminderItem[] = [];
  for (const it of items) {
    if (!NATIVE_SYNC_STATES.includes(it.state)) continue;
    const due = reminderDueAt(it);
    if (!Number.isFinite(due)) continue;
    out.push({
      id: it.id,
      kind: nativeKind(it.kind),
      title: it.title,
      body: it.note || it.location || '',
      dueAt: new Date(due).toISOString(),
      intrusive: isIntrusive(it.kind),
    });
  }
  return out;
}

/** A stored action as the system reports it; anything without a verb and an id is not one. */
export function readNativeAction(raw: unknown): NativeReminderAction | null {
  const a = raw as { verb?: unknown; id?: unknown; atMs?: unknown } | null;
  if (!a || typeof a.verb !== 'string' || typeof a.id !== 'string' || !a.id) return null;
  return typeof a.atMs === 'number' && Number.isFinite(a.atMs) ? { verb: a.verb, id: a.id, atMs: a.atMs } : { verb: a.verb, id: a.id };
}

/** To-do actions that are applied while the write gate is still closed, before the engine starts. */
export const appliesBeforeStart = (a: NativeReminderAction) => (a.verb === 'done' || a.verb === 'postpone') && a.id.startsWith('td:');
