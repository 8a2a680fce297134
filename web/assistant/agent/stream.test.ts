import { describe, expect, it } from 'vitest';
import { createAssistantEventStream, EventStream } from './stream';
import { partialMessage } from './testKit';

describe('EventStream', () => {
  it('delivers the completing event, drops later pushes and resolves the result', async () => {
    const s = new EventStream<number, number>((n) => n < 0, (n) => -n);
    s.push(1);
    s.push(-7);
    s.push(2);
    const seen: number[] = [];
    for await (const n of s) seen.push(n);
    expect(seen).toEqual([1, -7]);
    await expect(s.result()).resolves.toBe(7);
  });

  it('hands events to a waiting reader and releases it at the end', async () => {
    const s = new EventStream<number, number>(() => false, (n) => n);
    const seen: number[] = [];
    const reading = (async () => {
      for await (const n of s) seen.push(n);
    })();
    await Promise.resolve();
    s.push(1);
    s.push(2);
    s.end(5);
    await reading;
    expect(seen).toEqual([1, 2]);
    await expect(s.result()).resolves.toBe(5);
  });

  it('for assistant messages: done gives its message, error its error', async () => {
    const done = createAssistantEventStream();
    const m = partialMessage();
    done.push({ type: 'done', reason: 'stop', message: m });
    await expect(done.result()).resolves.toBe(m);
    const failed = createAssistantEventStream();
    const e = { ...partialMessage(), stopReason: 'error' as const, errorMessage: 'x' };
    failed.push({ type: 'error', reason: 'error', error: e });
    await expect(failed.result()).resolves.toBe(e);
  });
});
