import { afterNextFrame } from './afterFrame';
import { closedGate } from './writeGate';
import { noteWriteFailure, noteWriteSuccess } from './writeFailure';

export type SaveFunction<A extends unknown[], R> = (...args: A) => R | Promise<R>;

/**
 * Runs one store's saves strictly one after another in call order. A failed save is reported (a
 * console error each time, one toast per failure episode) and rejects its own run only: the runs
 * queued after it still go ahead.
 */
const liveWriters = new Set<{ idle(): Promise<void>; hurry(): void }>();

/**
 * Settles once every run queued so far on any writer has finished (clearing all data waits for it
 * with the gate closed, so that nothing queued earlier lands on the emptied store). Whoever waits so
 * (the quit, a clear) needs the writes now: runs waiting for a frame start without it.
 */
export function writersIdle(): Promise<void> {
  for (const w of liveWriters) w.hurry();
  return Promise.all([...liveWriters].map((w) => w.idle()).concat([...directWrites])).then(() => undefined);
}

// A page that goes away (a reload, a closed tab) draws no more frames: what waits for one is written
// now. The plain-browser store writes synchronously, so the save lands before the page is gone.
if (typeof window !== 'undefined') window.addEventListener('pagehide', () => liveWriters.forEach((w) => w.hurry()));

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

export interface WriterOptions {
  /**
   * Each save writes the store's whole state as it is then, so only the newest matters: a run that
   * has not started yet takes the arguments of a newer one instead of queueing a second save (both
   * callers get its outcome). At most one save is queued behind the one being written.
   */
  latestOnly?: boolean;
}

interface QueuedRun<A, R> {
  gate: Promise<void> | null;
  args: A;
  link?: Promise<R>;
  /** Ends its wait for the next frame, if it waits for one. */
  hurry: () => void;
}

export class SerialWriter<A extends unknown[] = unknown[], R = unknown> {
  private tail: Promise<void> = Promise.resolve();
  /** With `latestOnly`: the run that waits to start, whose arguments a newer run replaces. */
  private queued: QueuedRun<A, R> | null = null;
  /** Runs asked for after the frame that have not started yet. */
  private readonly afterFrame = new Set<QueuedRun<A, R>>();

  constructor(
    private readonly save: SaveFunction<A, R>,
    readonly label: string,
    private readonly options: WriterOptions = {},
  ) {
    liveWriters.add(this);
  }

  /** Settles when the runs queued so far have finished, failed or not. */
  idle(): Promise<void> {
    return this.tail;
  }

  /** Starts the runs waiting for a frame as soon as their turn comes, without it. */
  hurry(): void {
    for (const run of this.afterFrame) run.hurry();
  }

  /** Queues one call of the save function with these arguments; settles with its outcome. */
  run(...args: A): Promise<R> {
    return this.enqueue(args, false);
  }

  /**
   * Like `run`, but the save starts only once the frame that shows the change is painted, so that
   * building and handing over a large document does not hold the screen back. A plain `run`
   * meanwhile (a flush) makes it start at once.
   */
  runAfterFrame(...args: A): Promise<R> {
    return this.enqueue(args, true);
  }

  private enqueue(args: A, afterFrame: boolean): Promise<R> {
    // The gate counts as it stands now: a run asked for before it closed is not held by it.
    const gate = closedGate();
    const latestOnly = this.options.latestOnly === true;
    // A run asked for while the gate is closed must not ride on one asked for before it closed.
    const queued = this.queued;
    if (latestOnly && queued?.link && queued.gate === gate) {
      queued.args = args;
      if (!afterFrame) queued.hurry();
      return queued.link;
    }
    let frame: { done: Promise<void>; hurry: () => void } | null = null;
    let hurried = !afterFrame;
    const run: QueuedRun<A, R> = {
      gate,
      args,
      hurry: () => {
        hurried = true;
        frame?.hurry();
      },
    };
    const link = this.tail.then(async () => {
      if (gate) await gate;
      if (!hurried) {
        frame = afterNextFrame();
        await frame.done;
      }
      this.afterFrame.delete(run);
      if (this.queued === run) this.queued = null;
      let result: R;
      try {
        result = await this.save(...run.args);
      } catch (err) {
        noteWriteFailure(this.label, err);
        throw err;
      }
      noteWriteSuccess(this.label);
      return result;
    });
    run.link = link;
    if (latestOnly) this.queued = run;
    if (afterFrame) this.afterFrame.add(run);
    this.tail = link.then(
      () => undefined,
      () => undefined,
    );
    return link;
  }
}
