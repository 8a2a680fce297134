// The store's writer: one save writes the four keys in order, each awaited before the next.
import { SerialWriter, type KvRepo } from '../../shell/store';
import { windowKind } from '../../platform/windowKind';
import type { EventRecord, SlotRecord, TodoRecord, TrashEntry } from '../schedule';
import { NOT_HYDRATED_LOG, NOT_OWNER_LOG, SAVE_FAILED_LOG, WRITER_LABEL } from './texts';

export interface ScheduleSnapshot {
  events: EventRecord[];
  todos: TodoRecord[];
  trash: TrashEntry[];
  slots: SlotRecord[];
  hydrated: boolean;
}

export const SCHEDULE_KEYS = ['events', 'todos', 'trash', 'slots'] as const;

let repo: KvRepo | null = null;

/** Set once hydration has read everything; saves go to this repository. */
export function setScheduleRepo(r: KvRepo): void {
  repo = r;
}

// Only the main window owns the data; the hash is read at write time like the rest of the page does.
export const isMiniPage = () => typeof location !== 'undefined' && windowKind(location.hash) === 'mini';

/** Writes the snapshot; answers false when it refused to write (which is no failure for the writer). */
async function save(s: ScheduleSnapshot): Promise<boolean> {
  if (!s.hydrated || !repo) {
    console.warn(NOT_HYDRATED_LOG);
    return false;
  }
  if (isMiniPage()) {
    console.error(NOT_OWNER_LOG);
    return false;
  }
  try {
    for (const key of SCHEDULE_KEYS) await repo.set(key, s[key]);
  } catch (err) {
    console.error(SAVE_FAILED_LOG, err);
    throw err;
  }
  return true;
}

export const scheduleWriter = new SerialWriter<[ScheduleSnapshot], boolean>(save, WRITER_LABEL);
