// The reminders store writes its keys ("care", "reminderPause", the day lists) directly, not
// through a store writer; they still go out one after another in call order, each with the value
// of the moment it was asked for, and a failed one is reported like any other failed save.
import { noteWriteFailure, noteWriteSuccess } from '../../shell/store';
import { ports } from './ports';

export const REMINDER_WRITER_LABEL = '提醒';

let tail: Promise<unknown> = Promise.resolve();

/** Queues one write; settles true when written, false when it failed (already reported). */
export function writeKey(key: string, value: unknown): Promise<boolean> {
  const snapshot = JSON.parse(JSON.stringify(value ?? null)) as unknown;
  const link = tail.then(async () => {
    try {
      const repo = await ports().openRepo();
      await repo.set(key, snapshot);
    } catch (err) {
      noteWriteFailure(REMINDER_WRITER_LABEL, err);
      return false;
    }
    noteWriteSuccess(REMINDER_WRITER_LABEL);
    return true;
  });
  tail = link;
  return link;
}

/** Waits until every write asked for so far has settled. */
export function reminderWritesDone(): Promise<unknown> {
  return tail;
}
