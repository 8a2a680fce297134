// Reads the four lists once per window. A failed read leaves the store working in memory only:
// nothing is written until the next start, so a bad read can never overwrite the real data.
import { openRepo, type KvRepo } from '../../shell/store';
import { push } from '../../shell/toast/toastStore';
import { DEFAULT_REMIND_BEFORE_MIN, stampTrash, type EventRecord, type SlotRecord, type TodoRecord, type TrashEntry } from '../schedule';
import { isMiniPage, setScheduleRepo } from './persist';
import { persist, scheduleState } from './state';
import { READ_FAILED_LOG, READ_FAILED_TOAST, READ_FAILED_TOAST_MS } from './texts';

let hydration: Promise<void> | null = null;
const afterHydrate: Array<() => void> = [];

/** Runs once hydration has finished, read-only or not. */
export function onHydrated(fn: () => void): void {
  afterHydrate.push(fn);
}

/** Reads and installs the stored data once; `source` replaces the app's repository (tests, tools). */
export function hydrate(source?: KvRepo): Promise<void> {
  hydration ??= load(source).finally(() => afterHydrate.forEach((fn) => fn()));
  return hydration;
}

// Absent is an empty list; anything else that is not a list is not ours to overwrite.
function listOf<T>(key: string, value: unknown): T[] | null {
  if (value === null || value === undefined) return null;
  if (!Array.isArray(value)) throw new Error(`"${key}" 不是列表`);
  return value as T[];
}

function normalEvent(e: EventRecord): EventRecord {
  return { ...e, remindBeforeMin: e.remindBeforeMin ?? DEFAULT_REMIND_BEFORE_MIN, repeat: e.repeat ?? 'none' };
}

async function load(source?: KvRepo): Promise<void> {
  let repo: KvRepo;
  let events: EventRecord[] | null, todos: TodoRecord[] | null, trash: TrashEntry[], slots: SlotRecord[];
  let trashDirty: boolean;
  try {
    repo = source ?? (await openRepo());
    events = listOf<EventRecord>('events', await repo.get('events'));
    todos = listOf<TodoRecord>('todos', await repo.get('todos'));
    const storedTrash = listOf<TrashEntry>('trash', await repo.get('trash')) ?? [];
    slots = listOf<SlotRecord>('slots', await repo.get('slots')) ?? [];
    events = events && events.map(normalEvent);
    ({ trash, dirty: trashDirty } = stampTrash(storedTrash, Date.now()));
  } catch (err) {
    console.error(READ_FAILED_LOG, err);
    push({ text: READ_FAILED_TOAST, icon: 'bell', ttl: READ_FAILED_TOAST_MS });
    return;
  }
  setScheduleRepo(repo);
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
