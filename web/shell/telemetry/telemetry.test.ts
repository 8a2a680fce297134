import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { start, type FakeCloud } from '../../../tools/fake-cloud/server.mjs';
import { ANON_ID_KEY, FIRST_OPEN_KEY, TELEMETRY_OFF_KEY, TRACK_QUEUE_KEY } from './storage';
import type { TelemetryEvent } from './events';
import { T0, load, queue, recorder, seedQueue } from './telemetryKit';

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe('opt-out', () => {
  it('turning off forgets the id and the queue; nothing is queued or sent while off', async () => {
    const r = recorder();
    const t = await load('http://cloud.test', r.fetch);
    localStorage.setItem(ANON_ID_KEY, 'abc');
    seedQueue(3);
    t.setTelemetry(false);
    expect(localStorage.getItem(TELEMETRY_OFF_KEY)).toBe('1');
    expect(localStorage.getItem(ANON_ID_KEY)).toBeNull();
    expect(localStorage.getItem(TRACK_QUEUE_KEY)).toBeNull();
    expect(t.telemetryEnabled()).toBe(false);

    t.track('brief_shown', { kind: 'daily_brief' });
    t.trackFirstOpen();
    t.reportCrash('crash', 'TypeError');
    await t.flushTelemetry();
    expect(localStorage.getItem(TRACK_QUEUE_KEY)).toBeNull();
    expect(r.calls).toHaveLength(0);

    t.setTelemetry(true);
    expect(localStorage.getItem(TELEMETRY_OFF_KEY)).toBeNull();
    t.track('brief_shown', { kind: 'daily_brief' });
    await t.flushTelemetry();
    expect(r.calls[0].body.anonId).toMatch(/^[0-9a-z]+$/);
    expect(r.calls[0].body.anonId).not.toBe('abc');
  });
});

describe('track', () => {
  it('queues name, time and props, leaving props out when there are none, and keeps the newest 200', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    vi.setSystemTime(T0);
    const t = await load('');
    t.track('native_drain_failed');
    t.track('reminder_fired', { kind: 'event', late: 0, held: 'no' });
    expect(queue()).toEqual([
      { name: 'native_drain_failed', ts: T0 },
      { name: 'reminder_fired', ts: T0, props: { kind: 'event', late: 0, held: 'no' } },
    ]);
    seedQueue(200);
    t.track('brief_shown', { kind: 'daily_brief' });
    expect(queue()).toHaveLength(200);
    expect(queue()[0].ts).toBe(1);
    expect(queue()[199].name).toBe('brief_shown');
  });

  it('reads an unreadable queue as empty and overwrites it', async () => {
    const t = await load('');
    localStorage.setItem(TRACK_QUEUE_KEY, '{not json');
    t.track('native_drain_failed');
    expect(queue().map((e) => e.name)).toEqual(['native_drain_failed']);
  });

  it('flushes 10 s after the first event since the last flush, once', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    vi.setSystemTime(T0);
    const r = recorder();
    const t = await load('http://cloud.test/', r.fetch);
    t.track('native_drain_failed');
    await vi.advanceTimersByTimeAsync(6000);
    t.track('native_action_apply_failed'); // does not restart the timer
    await vi.advanceTimersByTimeAsync(3999);
    expect(r.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.calls).toHaveLength(1);
    expect(r.calls[0].url).toBe('http://cloud.test/v1/telemetry/events'); // trailing "/" dropped
    expect((r.calls[0].body.events as TelemetryEvent[]).map((e) => e.name)).toEqual([
      'native_drain_failed',
      'native_action_apply_failed',
    ]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.calls).toHaveLength(1);
  });

  it('trackFirstOpen stores the time and tracks once per installation', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(T0);
    const t = await load('');
    t.trackFirstOpen();
    t.trackFirstOpen();
    expect(localStorage.getItem(FIRST_OPEN_KEY)).toBe(String(T0));
    expect(queue()).toEqual([{ name: 'app_first_open', ts: T0, props: { version: '0.2.0' } }]);
  });
});

describe('flushTelemetry against the fake cloud', () => {
  let fake: FakeCloud;
  let closedBase: string;
  beforeAll(async () => {
    fake = await start();
    const gone = await start();
    closedBase = gone.base;
    await gone.close();
  });
  afterAll(() => fake.close());
  beforeEach(() => fetch(`${fake.base}/_control/reset`, { method: 'POST' }));
  const received = async () => {
    const dump = await (await fetch(`${fake.base}/_control/telemetry`)).json();
    return dump.batches as Array<{ anonId: string; version: string; events: TelemetryEvent[] }>;
  };

  it('150 queued, reachable: 100 go in one batch; the other 50 stay queued and go with the next flush', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const t = await load(fake.base);
    seedQueue(150);
    await t.flushTelemetry();
    const batches = await received();
    expect(batches).toHaveLength(1);
    expect(batches[0].version).toBe('0.2.0');
    expect(batches[0].anonId).toBe(localStorage.getItem(ANON_ID_KEY));
    expect(batches[0].events.map((e) => e.ts)).toEqual(Array.from({ length: 100 }, (_, i) => i));
    expect(queue().map((e) => e.ts)).toEqual(Array.from({ length: 50 }, (_, i) => 100 + i));

    await vi.advanceTimersByTimeAsync(10_000);
    vi.useRealTimers();
    await vi.waitFor(async () => expect(await received()).toHaveLength(2));
    expect((await received())[1].events.map((e) => e.ts)).toEqual(Array.from({ length: 50 }, (_, i) => 100 + i));
    expect((await received())[1].anonId).toBe(batches[0].anonId);
    expect(queue()).toEqual([]);
  });

  it('150 queued, unreachable: all come back, followed by those queued meanwhile, at most 200', async () => {
    const t = await load(closedBase);
    seedQueue(150);
    const flushing = t.flushTelemetry();
    expect(queue()).toHaveLength(50); // cut before the request: a second flush never resends the batch
    for (let i = 0; i < 60; i++) t.track('perf_ui', { kind: 'view', ms: 1000 + i });
    await flushing;
    const after = queue();
    expect(after).toHaveLength(200);
    expect(after[0].ts).toBe(10); // the 10 oldest fell off
    expect(after.slice(0, 140).map((e) => e.ts)).toEqual(Array.from({ length: 140 }, (_, i) => 10 + i));
    expect(after.slice(140).map((e) => e.props?.ms)).toEqual(Array.from({ length: 60 }, (_, i) => 1000 + i));
  });

  it('a failed status still counts as delivered', async () => {
    await fetch(`${fake.base}/_control/faults`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ path: '/v1/telemetry/events', status: 503, times: 1 }),
    });
    const t = await load(fake.base);
    seedQueue(5);
    await t.flushTelemetry();
    expect(queue()).toEqual([]);
    expect(await received()).toHaveLength(0);
  });

  it('two flushes at once never send an event twice', async () => {
    const t = await load(fake.base);
    seedQueue(150);
    await Promise.all([t.flushTelemetry(), t.flushTelemetry()]);
    const sent = (await received()).flatMap((b) => b.events.map((e) => e.ts));
    expect(sent.sort((a, b) => a - b)).toEqual(Array.from({ length: 150 }, (_, i) => i));
  });

  it('opting out during an unreachable flush does not put the events back', async () => {
    const t = await load(closedBase);
    seedQueue(10);
    const flushing = t.flushTelemetry();
    t.setTelemetry(false);
    await flushing;
    expect(localStorage.getItem(TRACK_QUEUE_KEY)).toBeNull();
  });

  it('sends nothing without a cloud base address', async () => {
    const r = recorder();
    const t = await load('', r.fetch);
    seedQueue(5);
    await t.flushTelemetry();
    t.reportCrash('crash', 'TypeError');
    expect(r.calls).toHaveLength(0);
    expect(queue()).toHaveLength(5);
  });

  it('a crash report reaches the fake with its label, scrubbed stack, version and time', async () => {
    const t = await load(fake.base);
    t.reportAiError('RATE_LIMITED/turn_calls: 请求太快 「买牛奶」', 'cloud');
    await vi.waitFor(async () => {
      const dump = await (await fetch(`${fake.base}/_control/telemetry`)).json();
      expect(dump.crashes).toEqual([{ kind: 'ai_error', message: 'RATE_LIMITED turn_calls', version: '0.2.0', ts: expect.any(Number) }]);
    });
  });
});

describe('reportCrash', () => {
  it.each([
    // offsets of three crashes from the first, and which were sent
    [[0, 3000, 5001], [true, false, true]],
    [[0, 4999, 5000], [true, false, true]],
    [[0, 5000, 9999], [true, true, false]],
  ])('crashes at %j ms → sent %j', async (offsets, sent) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const r = recorder();
    const t = await load('http://cloud.test', r.fetch);
    const got: boolean[] = [];
    for (const off of offsets) {
      vi.setSystemTime(T0 + off);
      const before = r.calls.length;
      t.reportCrash('crash', 'TypeError');
      got.push(r.calls.length > before);
    }
    expect(got).toEqual(sent);
  });

  it('a failed send still starts the 5 s pause', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(T0);
    const r = recorder(() => Promise.reject(new TypeError('Failed to fetch')));
    const t = await load('http://cloud.test', r.fetch);
    t.reportCrash('crash', 'TypeError');
    vi.setSystemTime(T0 + 1000);
    t.reportCrash('crash', 'RangeError');
    expect(r.calls).toHaveLength(1);
  });

  it('sends the label and the scrubbed stack only, and leaves out a stack with no frames', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(T0);
    const r = recorder();
    const t = await load('http://cloud.test', r.fetch);
    t.reportCrash('crash', 'TypeError: 「周五交报告」 is not a function', 'TypeError: 「周五交报告」\n    at save (app://localhost/assets/index.js:1:2)');
    vi.setSystemTime(T0 + 6000);
    t.reportCrash('crash', 'oops', 'no frames here');
    expect(r.calls.map((c) => c.url)).toEqual(['http://cloud.test/v1/telemetry/crash', 'http://cloud.test/v1/telemetry/crash']);
    expect(r.calls[0].body).toEqual({
      kind: 'crash',
      message: 'TypeError',
      stack: ' at save (app://localhost/assets/index.js:1:2)',
      version: '0.2.0',
      ts: T0,
    });
    expect(r.calls[1].body).toEqual({ kind: 'crash', message: 'unlabeled', version: '0.2.0', ts: T0 + 6000 });
  });
});

describe('safeLocalStorage', () => {
  it('reads null and ignores writes when local storage throws or is missing', async () => {
    const { safeLocalStorage } = await import('./storage');
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('quota');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    for (const storage of [broken, undefined]) {
      vi.stubGlobal('localStorage', storage);
      try {
        expect(safeLocalStorage.get(TRACK_QUEUE_KEY)).toBeNull();
        expect(() => safeLocalStorage.set(TRACK_QUEUE_KEY, '[]')).not.toThrow();
        expect(() => safeLocalStorage.del(TRACK_QUEUE_KEY)).not.toThrow();
      } finally {
        vi.unstubAllGlobals();
      }
    }
    const t = await load('');
    vi.stubGlobal('localStorage', broken);
    try {
      expect(t.telemetryEnabled()).toBe(true);
      expect(() => t.track('native_drain_failed')).not.toThrow();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
