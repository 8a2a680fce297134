// The store's writer: one save writes, in order and each awaited before the next, those of the four
// keys whose list is not the one last written. Every change replaces the lists it touches and keeps
// the others as they are, so a tick rewrites the to-dos and leaves the events alone. Inside a list, a
// change replaces the records it touches, so only those are encoded again (listJson).
import { SerialWriter, type KvRepo } from '../../shell/store';
import { listJson, type RecordBytes } from '../../shell/store/listJson';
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

type ScheduleKey = (typeof SCHEDULE_KEYS)[number];

let repo: KvRepo | null = null;
/** The list each key holds on disk, as far as this page knows; a key without one is written. */
const written = new Map<ScheduleKey, unknown>();
/** The encoded text of every record saved so far, shared by the four lists. */
const recordBytes: RecordBytes = new WeakMap();

/**
 * Set once hydration has read everything; saves go to this repository. `stored` names the lists that
 * are on disk as they were read, which the next save need not write again.
 */
export function setScheduleRepo(r: KvRepo, stored: Partial<Record<ScheduleKey, unknown>> = {}): void {
  repo = r;
  written.clear();
  for (const key of SCHEDULE_KEYS) if (stored[key] !== undefined) written.set(key, stored[key]);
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
    for (const key of SCHEDULE_KEYS) {
      const list = s[key];
      if (written.get(key) === list) continue;
      await repo.setJson(key, listJson(list, recordBytes));
      written.set(key, list);
    }
  } catch (err) {
    console.error(SAVE_FAILED_LOG, err);
    throw err;
  }
  return true;
}

export const scheduleWriter = new SerialWriter<[ScheduleSnapshot], boolean>(save, WRITER_LABEL, { latestOnly: true });
