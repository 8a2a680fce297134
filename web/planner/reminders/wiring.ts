// Starts the single reminder engine of the main window with every dependency it needs, and applies
// what comes back from notifications and the tray.
import { dayjs } from '../../shell/dates';
import { pauseWrites, resumeWrites } from '../../shell/store';
import { keepEntries } from '../../shell/store/storedShape';
import { dayKey, occurrencesOn, perEventsList, todoHasTime, type EventRecord, type Occurrence } from '../schedule';
import { openTodoIndex, openTodosOn } from '../todoIndex';
import type { ScheduleState } from '../store';
import { PAUSE_KEY, dayListKey } from './care';
import { clearCareBadge, deliverBrief, deliverInApp, noteKeyPress } from './delivery';
import { ReminderScheduler, type ReminderDeps, type ReminderEvent, type ReminderTodo } from './engine';
import { ALL_DAY_LABEL, isStoredReminder, type ReminderItem, type ReminderKind } from './items';
import { recentDayKeys } from './labels';
import { appliesBeforeStart, DRAIN_ROUNDS, readNativeAction, toNativeItems, type NativeReminderAction } from './native';
import { ports } from './ports';
import { morningBrief } from '../brief/morningBrief';
import { resetSitting, sampleSitting, sittingMinutes } from './sitting';
import { runningEngine, setEngine, useReminders } from './store';
import { adoptReminder, setRunningReminders } from './syncHooks';
import { writeKey } from './writes';

export const REMINDER_TICK_MS = 30_000;
export const TRAY_AGENDA_SIZE = 3;
export const POSTPONED_NOTE = '已顺延到明天';
export const POSTPONE_VIA_TOAST = 'toast';
/** A snooze chosen on a phone's notification ends this long after the moment it was chosen. */
export const NATIVE_SNOOZE_MS = 600_000;
const MIN = 60_000;

/** Events ring intrusively while the user wants to be brought to them. */
export function isIntrusive(kind: ReminderKind): boolean {
  return kind === 'event' && ports().prefs().focusOnDue === true;
}

const warn = (what: string) => (err: unknown) => console.warn(`[reminders] ${what}`, err);

function eventsToday(now: number): ReminderEvent[] {
  return eventsOn(dayjs(now).valueOf());
}

/** The same day tomorrow by the calendar (a day across a clock change is not 24 hours). */
function eventsTomorrow(now: number): ReminderEvent[] {
  return eventsOn(dayjs(now).startOf('day').add(1, 'day').valueOf());
}

// A day's occurrences, kept per events list and day: a tick changes the to-dos only, and looking
// through every event for today, tomorrow and the tray again would cost all of them.
const keptDays = perEventsList<Occurrence[]>(4);

const occurrencesOfDay = (events: EventRecord[], at: number): Occurrence[] => keptDays(events, dayKey(at), () => occurrencesOn(events, at));

function eventsOn(at: number): ReminderEvent[] {
  return occurrencesOfDay(ports().schedule.get().events, at).map((o) => {
    const ev: ReminderEvent = {
      id: o.event.id,
      title: o.event.title,
      location: o.event.location,
      startAt: Date.parse(o.startAt),
      remindBeforeMin: o.event.remindBeforeMin,
    };
    if (o.endAt) ev.endAt = Date.parse(o.endAt);
    if (o.event.allDay) ev.allDay = true;
    return ev;
  });
}

function todosToday(now: number): ReminderTodo[] {
  const today = dayKey(now);
  const [h, m] = useReminders.get().care.todoRemindTime.split(':');
  // The shared index: every change of the list rebuilds the reminders, and reading each to-do's day
  // again would cost what all the user's to-dos cost.
  return openTodosOn(openTodoIndex(ports().schedule.get().todos), today).map((t) => ({
    id: t.id,
    title: t.title,
    dueAt: todoHasTime(t) ? Date.parse(t.dueAt!) : dayjs(now).startOf('day').hour(Number(h) || 0).minute(Number(m) || 0).valueOf(),
  }));
}


/** Today's first occurrences as the tray shows them: "HH:mm 标题", or "全天 标题" for an all-day event. */
export function trayAgenda(s: Pick<ScheduleState, 'events'>, now: number): string[] {
  return occurrencesOfDay(s.events, now)
    .slice(0, TRAY_AGENDA_SIZE)
    .map((o) => `${o.event.allDay ? ALL_DAY_LABEL : dayjs(o.startAt).format('HH:mm')} ${o.event.title}`);
}

const dayCache = new Map<string, ReminderItem[]>();

function deps(firstStart: boolean): ReminderDeps {
  const p = () => ports();
  return {
    now: () => {
      const t = p().now();
      sampleSitting(t);
      return t;
    },
    notify: (title, body, meta) => {
      const { platform } = p();
      if (meta) {
        void platform
          .notifyReminder({ id: meta.id, kind: meta.kind, title, body, intrusive: isIntrusive(meta.kind) })
          .catch(warn('提醒通知没发出去'));
        if (meta.kind === 'event' && p().prefs().focusOnDue) void platform.showMain().catch(warn('主窗口没能叫出来'));
      } else {
        void platform.notify(title, body).catch(warn('通知没发出去'));
      }
    },
    inApp: deliverInApp,
    quiet: () => {
      const care = useReminders.get().care;
      return { start: care.quietStart, end: care.quietEnd, meeting: care.meeting };
    },
    eventsToday: () => eventsToday(p().now()),
    eventsTomorrow: () => eventsTomorrow(p().now()),
    todosToday: () => todosToday(p().now()),
    care: () => useReminders.get().care,
    briefContent: () => {
      const s = p().schedule.get();
      const care = useReminders.get().care;
      return morningBrief(p().prefs().nickname, s.events, s.todos, p().cachedWeatherLine(care.city), p().now());
    },
    sittingMin: sittingMinutes,
    resetSitting,
    onBrief: deliverBrief,
    load: (day) => dayCache.get(day) ?? null,
    save: (day, items) => {
      dayCache.set(day, items);
      void writeKey(dayListKey(day), items);
      const native = toNativeItems(items, isIntrusive);
      if (native.length > 0) void p().platform.syncNativeReminders(native).catch(warn('系统提醒没同步上'));
    },
    adopt: adoptReminder,
    // Past midnight or after a sleep the engine moves on by itself; the screens must follow it.
    changed: () => useReminders.refresh(),
    firstStart,
  };
}

/** Applies an action chosen on a notification (or, on phones, one the system stored meanwhile). */
export function handleReminderAction(id: string, action: string, atMs?: number): void {
  const p = ports();
  const todoId = id.startsWith('td:') ? id.split(':')[1] : undefined;
  if (action === 'done') {
    if (todoId) {
      const todo = p.schedule.get().todos.find((t) => t.id === todoId);
      if (todo && !todo.done) p.schedule.toggleTodo(todoId);
    }
    useReminders.done(id);
  } else if (action === 'snooze') {
    const minutes =
      atMs !== undefined
        ? Math.max(0, Math.round((atMs + NATIVE_SNOOZE_MS - p.now()) / MIN))
        : runningEngine()?.nextSnoozeMinutes(id);
    useReminders.snooze(id, minutes, true);
  } else if (action === 'postpone') {
    if (todoId) p.schedule.postponeTodo(todoId, POSTPONE_VIA_TOAST);
    useReminders.dismiss(id, POSTPONED_NOTE);
  } else {
    void p.platform.showMain().catch(warn('主窗口没能叫出来'));
    p.setView(id.startsWith('ev:') ? 'today' : id.startsWith('focus:') ? 'focus' : 'reminders');
  }
}

function applyNative(action: NativeReminderAction): void {
  try {
    handleReminderAction(action.id, action.verb, action.atMs);
  } catch (err) {
    console.warn('[reminders] 系统里存的操作没能补上', err);
    ports().track('native_action_apply_failed');
  }
}

/** Drains the system's stored actions; to-do actions apply at once, the others are answered. */
async function drainNative(): Promise<NativeReminderAction[]> {
  const kept: NativeReminderAction[] = [];
  for (let round = 0; round < DRAIN_ROUNDS; round++) {
    let answer: unknown[];
    try {
      const drained = await ports().platform.drainNativeActions();
      answer = Array.isArray(drained?.actions) ? drained.actions : [];
    } catch (err) {
      console.warn('[reminders] 系统里存的操作没取出来', err);
      ports().track('native_drain_failed');
      break;
    }
    if (answer.length === 0) break;
    for (const raw of answer) {
      const action = readNativeAction(raw);
      if (!action) continue;
      if (appliesBeforeStart(action)) applyNative(action);
      else kept.push(action);
    }
  }
  return kept;
}

let starting: Promise<void> | null = null;

/** Creates and starts the single reminder engine of the main window; a second call does nothing. */
export function startReminders(): Promise<void> {
  if (runningEngine()) return Promise.resolve();
  starting ??= start().finally(() => (starting = null));
  return starting;
}

async function start(): Promise<void> {
  const p = ports();
  const repo = await p.openRepo();
  await useReminders.hydrate(repo);
  const now = p.now();
  // The engine keeps every day's list from its first start on: none at all means it never ran here.
  const firstStart = !(await repo.keys()).some((key) => key.startsWith(dayListKey('')));
  for (const day of recentDayKeys(now)) {
    const key = dayListKey(day);
    dayCache.set(day, keepEntries<ReminderItem>('reminders', key, await repo.get<unknown>(key), isStoredReminder) ?? []);
  }
  const pausedUntil = await repo.get<unknown>(PAUSE_KEY);
  const pauseLeftMin = typeof pausedUntil === 'number' ? Math.ceil((pausedUntil - now) / MIN) : 0;

  const engine = new ReminderScheduler(deps(firstStart));
  setEngine(engine);
  setRunningReminders(engine, useReminders.refresh);
  if (pauseLeftMin > 0) engine.pause(pauseLeftMin);

  const phone = p.platform.capabilities.nativeReminders;
  let kept: NativeReminderAction[] = [];
  if (phone) {
    pauseWrites();
    try {
      kept = await drainNative();
    } finally {
      resumeWrites();
    }
  }

  engine.start(REMINDER_TICK_MS, !phone);

  if (phone) {
    kept.forEach(applyNative);
    watchPhone(engine);
  }
  useReminders.refresh();
  watchSchedule(engine);
  watchWindow();
  p.platform.onPauseReminders(() => useReminders.pause(60));
  p.platform.onReminderAction((id, action) => handleReminderAction(id, action));
  void p.fetchWeatherLine(useReminders.get().care.city);
}

// Every schedule change rebuilds the day's list; the tray shows the first of today's events.
function watchSchedule(engine: ReminderScheduler): void {
  let last: Pick<ScheduleState, 'events' | 'todos'> | null = null;
  let trayShows: { events: EventRecord[]; day: string } | null = null;
  ports().schedule.subscribe((s) => {
    if (last && last.events === s.events && last.todos === s.todos) return;
    const first = last === null;
    last = { events: s.events, todos: s.todos };
    // The tray shows today's events only: a change of the to-dos leaves it as it is.
    const day = dayKey(ports().now());
    if (trayShows?.events !== s.events || trayShows.day !== day) {
      trayShows = { events: s.events, day };
      void ports().platform.setTrayToday(trayAgenda(s, ports().now())).catch(warn('托盘日程没更新'));
    }
    if (first) return;
    engine.rebuild();
    useReminders.refresh();
  });
}

// The last key press counts before any handler can stop it; focus means the care prompts were seen.
function watchWindow(): void {
  const win = ports().win;
  if (!win) return;
  win.addEventListener('keydown', () => noteKeyPress(ports().now()), true);
  win.addEventListener('focus', clearCareBadge);
}

function watchPhone(engine: ReminderScheduler): void {
  const p = ports();
  const doc = p.win?.document;
  doc?.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'visible') engine.tick();
  });
  let sent: string | null = null;
  useReminders.subscribe(({ care }) => {
    const quiet = { start: care.quietStart || null, end: care.quietEnd || null };
    const key = JSON.stringify(quiet);
    if (key === sent) return;
    sent = key;
    void p.platform.setNativeQuietHours(quiet).catch(warn('勿扰时段没同步上'));
  });
}

