import { closedGate } from './writeGate';
import { noteWriteFailure, noteWriteSuccess } from './writeFailure';

export type SaveFunction<A extends unknown[], R> = (...args: A) => R | Promise<R>;

/**
 * Runs one store's saves strictly one after another in call order. A failed save is reported (a
 * console error each time, one toast per failure episode) and rejects its own run only: the runs
 * queued after it still go ahead.
 */
const liveWriters = new Set<{ idle(): Promise<void> }>();

/**
 * Settles once every run queued so far on any writer has finished (clearing all data waits for it
 * with the gate closed, so that nothing queued earlier lands on the emptied store).
 */
export function writersIdle(): Promise<void> {
  return Promise.all([...liveWriters].map((w) => w.idle()).concat([...directWrites])).then(() => undefined);
}

const directWrites = new Set<Promise<void>>();

/**
 * One write of a module that writes its key itself (a cache, say), outside any store writer: held
 * by the write gate like a writer's run, and waited for by `writersIdle`. Settles with its outcome.
 */
export function gatedWrite<R>(write: () => Promise<R>): Promise<R> {
  const gate = closedGate();
  const run = gate ? gate.then(write) : write();
  const settled = run.then(
    () => undefined,
    () => undefined,
  );
  directWrites.add(settled);
  void settled.then(() => directWrites.delete(settled));
  return run;
}

export class SerialWriter<A extends unknown[] = unknown[], R = unknown> {
  private tail: Promise<void> = Promise.resolve();

  constructor(
    private readonly save: SaveFunction<A, R>,
    readonly label: string,
  ) {
    liveWriters.add(this);
  }

  /** Settles when the runs queued so far have finished, failed or not. */
  idle(): Promise<void> {
    return this.tail;
  }

  /** Queues one call of the save function with these arguments; settles with its outcome. */
  run(...args: A): Promise<R> {
    // The gate counts as it stands now: a run asked for before it closed is not held by it.
    const gate = closedGate();
    const link = this.tail.then(async () => {
      if (gate) await gate;
      let result: R;
      try {
        result = await this.save(...args);
      } catch (err) {
        noteWriteFailure(this.label, err);
        throw err;
      }
      noteWriteSuccess(this.label);
      return result;
    });
    this.tail = link.then(
      () => undefined,
      () => undefined,
    );
    return link;
  }
}
