// Test kit: one device's stores as plain lists, a manual timer queue, and a service log in memory.
import { fakeKv, type FakeKv } from '../../shell/store/fakeKv';
import { createSyncEngine, type SyncEngineOptions, type SyncStatus, type SyncTransport } from './engine';
import { emptyState, type SyncChange, type SyncStateView } from './model';

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(id: unknown): void;
  /** Runs every timer due within `ms`, in order. */
  advance(ms: number): Promise<void>;
  pending(): number[];
}

export function manualTimers(): Timers {
  let now = 0;
  let seq = 0;
  const queue = new Map<number, { at: number; fn: () => void }>();
  return {
    set(fn, ms) {
      const id = ++seq;
      queue.set(id, { at: now + ms, fn });
      return id;
    },
    clear(id) {
      queue.delete(id as number);
    },
    async advance(ms) {
      const until = now + ms;
      for (;;) {
        const due = [...queue.entries()].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        queue.delete(due[0]);
        now = due[1].at;
        due[1].fn();
        await settle();
      }
      now = until;
    },
    pending: () => [...queue.values()].map((t) => t.at - now),
  };
}

export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
}

/** A service log in memory with the same rules as the cloud's sync exchanges. */
export function memoryService(now: () => number = () => Date.now()) {
  const log: SyncChange[] = [];
  let seq = 0;
  const calls: string[] = [];
  return {
    log,
    calls,
    transport: {
      async push(body) {
        calls.push(`push ${body.changes.length}`);
        for (const c of body.changes) log.push({ ...JSON.parse(JSON.stringify(c)), seq: ++seq });
        return { now: now() };
      },
      async pull(since, limit) {
        calls.push(`pull ${since} ${limit}`);
        return { now: now(), items: log.filter((c) => (c.seq ?? 0) > since).slice(0, limit) };
      },
    } satisfies SyncTransport,
  };
}

export interface Device {
  state: SyncStateView;
  kv: FakeKv;
  statuses: SyncStatus[];
  applied: SyncStateView[];
  change(fn: (s: SyncStateView) => SyncStateView): void;
  engine: ReturnType<typeof createSyncEngine>;
  timers: Timers;
}

export function device(
  name: string,
  transport: SyncTransport,
  over: Partial<SyncEngineOptions> & { initial?: Partial<SyncStateView>; kv?: FakeKv; user?: string } = {},
): Device {
  const listeners = new Set<() => void>();
  const timers = manualTimers();
  const d: Device = {
    state: { ...emptyState(), ...over.initial },
    kv: over.kv ?? fakeKv(),
    statuses: [],
    applied: [],
    change(fn) {
      d.state = fn(d.state);
      for (const l of listeners) l();
    },
    timers,
    engine: null as never,
  };
  d.engine = createSyncEngine({
    transport,
    kv: d.kv,
    userKey: over.user ?? 'u1',
    device: name,
    getState: () => d.state,
    applyState: async (s) => {
      d.applied.push(s);
      d.state = s;
      for (const l of listeners) l();
    },
    subscribe: (cb) => (listeners.add(cb), () => listeners.delete(cb)),
    ready: () => true,
    canRun: () => true,
    onStatus: (s) => d.statuses.push(s),
    now: () => 1_800_000_000_000,
    setTimer: timers.set,
    clearTimer: timers.clear,
    setRepeat: () => 0,
    clearRepeat: () => {},
    ...over,
  });
  return d;
}
