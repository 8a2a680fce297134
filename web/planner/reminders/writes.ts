// The reminders store writes its keys ("care", "reminderPause", the day lists) itself, not through
// a store's own writer; they still go out one after another in call order, each with the value of
// the moment it was asked for, held by the write gate and waited for when all data is cleared, and a
// failed one is reported like any other failed save.
import { SerialWriter } from '../../shell/store';
import { ports } from './ports';

export const REMINDER_WRITER_LABEL = '提醒';

const writer = new SerialWriter(async (key: string, value: unknown) => {
  const repo = await ports().openRepo();
  await repo.set(key, value);
}, REMINDER_WRITER_LABEL);

/** Queues one write; settles true when written, false when it failed (already reported). */
export function writeKey(key: string, value: unknown): Promise<boolean> {
  const snapshot = JSON.parse(JSON.stringify(value ?? null)) as unknown;
  return writer.run(key, snapshot).then(
    () => true,
    () => false,
  );
}

/** Waits until every write asked for so far has settled. */
export function reminderWritesDone(): Promise<unknown> {
  return writer.idle();
}
