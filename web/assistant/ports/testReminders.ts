// Test helper: the reminders the repository adapter reaches, as a plain list that behaves like the
// reminders store: a done or skipped item cannot be snoozed, anything else moves on.
import type { ReminderItem } from '../../planner/reminders/items';
import type { RepoDeps } from './repo';

export function remindersOf(list: ReminderItem[]): RepoDeps['reminders'] {
  return {
    items: () => list,
    snooze: (id, minutes) => {
      const it = list.find((r) => r.id === id);
      if (!it || it.state === 'done' || it.state === 'skipped') return null;
      it.state = 'snoozed';
      it.snoozeUntil = Date.now() + minutes * 60_000;
      return minutes;
    },
    dismiss: (id, note) => {
      const it = list.find((r) => r.id === id);
      if (it) Object.assign(it, { state: 'done', note });
    },
    restore: (id) => {
      const it = list.find((r) => r.id === id);
      if (!it || it.state !== 'done') return false;
      it.state = 'pending';
      return true;
    },
  };
}
