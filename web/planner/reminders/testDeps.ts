// A recording stand-in for the reminder engine's dependencies, for tests.
import { ReminderScheduler, type ReminderCare, type ReminderDeps, type ReminderEvent, type ReminderTodo } from './engine';
import type { ReminderItem } from './items';

export const DAY = '2026-03-10';
export const MIN = 60_000;
/** Epoch ms of "HH:mm" (or "HH:mm:ss") on a local day. */
export const at = (hm: string, day = DAY) =>
  new Date(`${day}T${hm.length === 5 ? `${hm}:00` : hm}+08:00`).getTime();

export interface Notified {
  title: string;
  body: string;
  meta?: { id: string; kind: string };
}

export function fakeReminders(initial: Record<string, ReminderItem[]> = {}) {
  const stored = new Map<string, ReminderItem[]>(
    Object.entries(initial).map(([k, v]) => [k, structuredClone(v)]),
  );
  const env = {
    events: [] as ReminderEvent[],
    todos: [] as ReminderTodo[],
    care: {
      brief: false,
      briefTime: '07:30',
      review: false,
      reviewTime: '22:30',
      careEnabled: true,
      water: false,
      waterEveryH: 2,
      sit: false,
      sitEveryMin: 90,
    } as ReminderCare,
    quiet: { start: '23:00', end: '07:00', meeting: true },
    brief: undefined as { title: string; body: string } | undefined,
    sitting: 0,
  };
  const notified: Notified[] = [];
  const inApp: ReminderItem[] = [];
  const briefs: string[] = [];
  const saves: string[] = [];
  let resets = 0;
  const deps: ReminderDeps = {
    now: () => Date.now(),
    notify: (title, body, meta) => void notified.push(meta ? { title, body, meta } : { title, body }),
    inApp: (item) => void inApp.push({ ...item }),
    quiet: () => env.quiet,
    eventsToday: () => env.events,
    todosToday: () => env.todos,
    care: () => env.care,
    briefContent: () => env.brief,
    sittingMin: () => env.sitting,
    resetSitting: () => {
      resets += 1;
      env.sitting = 0;
    },
    onBrief: (kind) => void briefs.push(kind),
    load: (day) => stored.get(day) ?? null,
    save: (day, items) => {
      saves.push(day);
      stored.set(day, structuredClone(items));
    },
  };
  const engine = new ReminderScheduler(deps);
  const item = (id: string) => engine.items.find((it) => it.id === id);
  return {
    engine,
    deps,
    env,
    stored,
    notified,
    inApp,
    briefs,
    saves,
    item,
    resets: () => resets,
  };
}

export const event = (id: string, title: string, start: number, extra: Partial<ReminderEvent> = {}): ReminderEvent => ({
  id,
  title,
  startAt: start,
  remindBeforeMin: 0,
  ...extra,
});
