// Reads the four lists once per window. A failed read leaves the store working in memory only:
// nothing is written until the next start, so a bad read can never overwrite the real data.
import { openRepo, type KvRepo } from '../../shell/store';
import { fillTypedEach, isFlag, isNumber, isText, keepEntries, listOfTexts, oneOf, recordWith } from '../../shell/store/storedShape';
import { push } from '../../shell/toast/toastStore';
import { DEFAULT_REMIND_BEFORE_MIN, stampTrash, type EventRecord, type SlotRecord, type TodoRecord, type TrashEntry } from '../schedule';
import { SCHEDULE_KEYS, isMiniPage, setScheduleRepo } from './persist';
import { current, persist, scheduleState } from './state';
import { READ_FAILED_LOG, READ_FAILED_TOAST, READ_FAILED_TOAST_MS } from './texts';

let hydration: Promise<void> | null = null;
const afterHydrate: Array<() => void> = [];
let markFinished!: () => void;
const finished = new Promise<void>((resolve) => (markFinished = resolve));

/** Runs once hydration has finished, read-only or not. */
export function onHydrated(fn: () => void): void {
  afterHydrate.push(fn);
}

/**
 * Settles once the one hydration of this page has finished (whenever it starts): true when the
 * stored lists are in and writes go to disk, false when the read failed and the store is read-only.
 */
export function whenHydrated(): Promise<boolean> {
  return finished.then(() => current().hydrated);
}

/** Reads and installs the stored data once; `source` replaces the app's repository (tests, tools). */
export function hydrate(source?: KvRepo): Promise<void> {
  hydration ??= load(source).finally(() => {
    markFinished();
    afterHydrate.forEach((fn) => fn());
  });
  return hydration;
}

// Records whose id and times have their types; anything else cannot be shown or saved
// sensibly, so it is left out (and logged). A stored value that is not a list reads as empty.
const isItem = recordWith({ id: isText });
const CHECKS = {
  events: recordWith({ id: isText, startAt: isText }),
  todos: isItem,
  trash: isItem,
  slots: recordWith({ id: isText, todoId: isText, startAt: isText, endAt: isText }),
};

function listOf<T>(key: keyof typeof CHECKS, value: unknown): T[] | null {
  return keepEntries<T>('schedule', key, value, CHECKS[key]);
}

function normalEvent(e: EventRecord): EventRecord {
  if (e.remindBeforeMin != null && e.repeat != null) return e;
  return { ...e, remindBeforeMin: e.remindBeforeMin ?? DEFAULT_REMIND_BEFORE_MIN, repeat: e.repeat ?? 'none' };
}

// Members every screen and the reminder engine read with their type; one of another type takes the
// default of a new record (absent, for the optional ones).
const EVENT_MEMBERS = {
  title: isText,
  endAt: isText,
  allDay: isFlag,
  remindBeforeMin: isNumber,
  repeat: oneOf('none', 'daily', 'weekdays', 'weekly', 'monthly', 'custom'),
  activity: Array.isArray,
  doneOn: listOfTexts,
  skippedOn: listOfTexts,
};
const EVENT_DEFAULTS = { title: '', remindBeforeMin: DEFAULT_REMIND_BEFORE_MIN, repeat: 'none', activity: [] };
const TODO_MEMBERS = {
  title: isText,
  dueAt: isText,
  allDay: isFlag,
  priority: oneOf('high', 'mid', 'low'),
  done: isFlag,
  activity: Array.isArray,
};
const TODO_DEFAULTS = { title: '', priority: 'mid', done: false, activity: [] };

function typedEvents(list: EventRecord[]): EventRecord[] {
  return fillTypedEach('schedule', 'events', list as never[], EVENT_MEMBERS, EVENT_DEFAULTS) as EventRecord[];
}
function typedTodos<T extends TodoRecord>(key: string, list: T[]): T[] {
  return fillTypedEach('schedule', key, list as never[], TODO_MEMBERS, TODO_DEFAULTS) as T[];
}

async function load(source?: KvRepo): Promise<void> {
  let repo: KvRepo;
  let events: EventRecord[] | null, todos: TodoRecord[] | null, trash: TrashEntry[], slots: SlotRecord[];
  let trashDirty: boolean;
  let storedSlots: SlotRecord[] | undefined;
  let storedTrash: TrashEntry[] | null;
  try {
    repo = source ?? (await openRepo());
    // Asked for together: the shell reads and hands over the four documents side by side, and the
    // megabytes of to-dos need not wait behind the events.
    const [storedEvents, storedTodos, trashRead, slotsRead] = await Promise.all(SCHEDULE_KEYS.map((key) => repo.get(key)));
    events = listOf<EventRecord>('events', storedEvents);
    todos = listOf<TodoRecord>('todos', storedTodos);
    storedTrash = listOf<TrashEntry>('trash', trashRead);
    storedSlots = listOf<SlotRecord>('slots', slotsRead) ?? undefined;
    slots = storedSlots ?? [];
    events = events && typedEvents(events.map(normalEvent));
    todos = todos && typedTodos('todos', todos);
    ({ trash, dirty: trashDirty } = stampTrash(typedTodos('trash', storedTrash ?? []), Date.now()));
  } catch (err) {
    console.error(READ_FAILED_LOG, err);
    push({ text: READ_FAILED_TOAST, icon: 'bell', ttl: READ_FAILED_TOAST_MS });
    return;
  }
  // What was read is what the disk holds: the next save writes only the lists changed since. The
  // trash is written again when hydration stamped it; a key that was absent is written at first need.
  setScheduleRepo(repo, { events: events ?? undefined, todos: todos ?? undefined, trash: storedTrash && !trashDirty ? trash : undefined, slots: storedSlots });
  const firstStart = events === null && todos === null;
  scheduleState.update((s) => ({
    ...s,
    events: events ?? [],
    todos: todos ?? [],
    trash,
    slots,
    hydrated: true,
  }));
  // Only the window that owns the data writes back what hydration filled in; the mini window reads.
  if ((firstStart || trashDirty) && !isMiniPage()) persist();
}
