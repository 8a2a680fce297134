// A single-consumer push stream with a final result: the producer pushes events as they come, the
// consumer iterates them, and whoever needs only the outcome awaits `result()`.
import type { AssistantMessage, AssistantMessageEvent } from './types';

export class EventStream<E, R> implements AsyncIterable<E> {
  private readonly queue: E[] = [];
  private readonly waiting: Array<(next: IteratorResult<E>) => void> = [];
  private done = false;
  private resolved = false;
  private readonly final: Promise<R>;
  private resolveFinal!: (value: R) => void;

  constructor(
    private readonly isComplete: (event: E) => boolean,
    private readonly extractResult: (event: E) => R,
  ) {
    this.final = new Promise<R>((resolve) => (this.resolveFinal = resolve));
  }

  /** Dropped once the stream is done; the completing event itself is still delivered. */
  push(event: E): void {
    if (this.done) return;
    if (this.isComplete(event)) {
      this.done = true;
      this.settle(this.extractResult(event));
    }
    const reader = this.waiting.shift();
    if (reader) reader({ value: event, done: false });
    else this.queue.push(event);
  }

  /** Marks the stream done and releases every waiting reader. */
  end(result?: R): void {
    this.done = true;
    if (result !== undefined) this.settle(result);
    for (const reader of this.waiting.splice(0)) reader({ value: undefined, done: true });
  }

  private settle(value: R): void {
    if (this.resolved) return;
    this.resolved = true;
    this.resolveFinal(value);
  }

  /** Whether a final result exists (a stream ended without one never resolves `result()`). */
  get hasResult(): boolean {
    return this.resolved;
  }

  get isDone(): boolean {
    return this.done;
  }

  result(): Promise<R> {
    return this.final;
  }

  async *[Symbol.asyncIterator](): AsyncIterator<E> {
    while (true) {
      if (this.queue.length > 0) {
        yield this.queue.shift()!;
        continue;
      }
      if (this.done) return;
      const next = await new Promise<IteratorResult<E>>((resolve) => this.waiting.push(resolve));
      if (next.done) return;
      yield next.value;
    }
  }
}

export type AssistantEventStream = EventStream<AssistantMessageEvent, AssistantMessage>;

export function createAssistantEventStream(): AssistantEventStream {
  return new EventStream<AssistantMessageEvent, AssistantMessage>(
    (event) => event.type === 'done' || event.type === 'error',
    (event) => {
      if (event.type === 'done') return event.message;
      if (event.type === 'error') return event.error;
      throw new Error('Unexpected event type for final result');
    },
  );
}
