// The sync engine on one device against a service log in memory: the ownership gate, the outbox,
// batches, pages, stuck changes, the clock offset, back-off, and what a stop or a failed hand-over leaves.
import { describe, expect, it, vi } from 'vitest';
import { fakeKv } from '../../shell/store/fakeKv';
import { backoffMs, CHECKPOINT_DELAY_MS, checkpointKey, CLOCK_KEY, rejectedIndex, type SyncTransport } from './engine';
import { LEDGER_KEY } from './ledger';
import type { SyncChange } from './model';
import { device, memoryService, settle } from './testKit';

const T0 = 1_800_000_000_000;
const todo = (id: string, title = id) => ({ id, title });

describe('ownership gate', () => {
  it('a fresh device with nothing local is chosen at once, without asking', async () => {
    const svc = memoryService(() => T0);
    const d = device('d1', svc.transport);
    await d.engine.start();
    expect(d.engine.status().phase).toBe('idle');
    expect(((await d.kv.get(LEDGER_KEY)) as { chosen: string[] }).chosen).toEqual(['u1']);
  });

  it('asks before taking unowned items along, counting only those outside a trash; nothing is pushed until then', async () => {
    const svc = memoryService(() => T0);
    const d = device('d1', svc.transport, {
      initial: { todos: [todo('i1'), todo('i2')], habits: [{ id: 'h1', title: '跑步' }], trash: [{ id: 'i3', deletedAt: '2026-12-01T00:00:00Z' }] },
    });
    await d.engine.start();
    expect(d.engine.status().phase).toBe('needs-choice');
    expect(d.engine.status().choice).toMatchObject({ todo: 2, habit: 1, event: 0 });
    expect(svc.calls).toEqual([]);
    await d.engine.choose(true);
    expect(svc.log.map((c) => c.itemId).sort()).toEqual(['d1:h1', 'd1:i1', 'd1:i2', 'd1:i3']);
    // an item made after the choice is this account's without asking
    d.change((s) => ({ ...s, todos: [...s.todos, todo('i9')] }));
    await d.timers.advance(800);
    expect(svc.log.map((c) => c.itemId)).toContain('d1:i9');
    expect(d.engine.status()).toMatchObject({ phase: 'idle', localItemsMine: 5, localItemsForeign: 0 });
  });

  it('left-behind items stay local until taken along after all', async () => {
    const svc = memoryService(() => T0);
    const d = device('d1', svc.transport, { initial: { todos: [todo('i1')] } });
    await d.engine.start();
    await d.engine.choose(false);
    expect(svc.log).toEqual([]);
    expect(d.engine.status()).toMatchObject({ leftBehind: 1, leftBehindBy: { todo: 1 } });
    await d.engine.bringRest();
    expect(svc.log.map((c) => c.itemId)).toEqual(['d1:i1']);
    expect(d.engine.status().leftBehind).toBe(0);
  });

  it('a device whose only unowned items are in a trash takes them without asking', async () => {
    const svc = memoryService(() => T0);
    const d = device('d1', svc.transport, { initial: { trash: [{ id: 'i3', title: 'x', deletedAt: '2026-12-01T00:00:00Z' }] } });
    await d.engine.start();
    expect(d.engine.status().phase).toBe('idle');
    expect(svc.log.map((c) => c.itemId)).toEqual(['d1:i3']);
  });
});

describe('outbox and push', () => {
  it('ten changes of one to-do leave one outbox entry with the latest values', async () => {
    const svc = memoryService(() => T0);
    const d = device('d1', svc.transport, { canRun: () => false });
    await d.engine.start();
    for (let i = 1; i <= 10; i++) d.change((s) => ({ ...s, todos: [{ id: 'i1', title: `v${i}`, ...(i === 5 ? { note: 'n' } : {}) }] }));
    expect(d.engine.status().pending).toBe(1);
    const cp = (await (async () => {
      await d.timers.advance(500);
      return d.kv.get<{ outbox: Record<string, SyncChange> }>(checkpointKey('u1'));
    })())!;
    expect(Object.values(cp.outbox)).toEqual([
      { kind: 'todo', itemId: 'd1:i1', fields: { title: 'v10', note: null }, fieldTs: expect.objectContaining({ title: expect.any(Array), note: expect.any(Array) }) },
    ]);
  });

  it('450 waiting changes go in three pushes of 200, 200 and 50', async () => {
    const svc = memoryService(() => T0);
    const todos = Array.from({ length: 450 }, (_, i) => todo(`i${i}`));
    const d = device('d1', svc.transport, { initial: { todos } });
    await d.engine.start();
    await d.engine.choose(true);
    expect(svc.calls.filter((c) => c.startsWith('push'))).toEqual(['push 200', 'push 200', 'push 50']);
    expect(d.engine.status()).toMatchObject({ pending: 0, pushedTotal: 450 });
  });

  it('a flush that stops at its cap of batches goes on at once with the rest, without waiting for a timer', async () => {
    const svc = memoryService(() => T0);
    const todos = Array.from({ length: 50 * 200 + 30 }, (_, i) => todo(`i${i}`));
    const d = device('d1', svc.transport, { initial: { todos } });
    await d.engine.start();
    await d.engine.choose(true);
    expect(svc.calls.filter((c) => c.startsWith('push'))).toHaveLength(50);
    // The next flush is due now, not at the periodic one a minute later.
    await d.timers.advance(0);
    await settle();
    const pushes = svc.calls.filter((c) => c.startsWith('push'));
    expect(pushes).toHaveLength(51);
    expect(pushes.at(-1)).toBe('push 30');
    expect(svc.log).toHaveLength(todos.length);
    expect(d.engine.status()).toMatchObject({ pending: 0, pushedTotal: todos.length });
  });

  it('a change the service rejects by index is set aside; the others go in the next batch', async () => {
    const svc = memoryService(() => T0);
    let first = true;
    const transport: SyncTransport = {
      async push(body) {
        if (first) {
          first = false;
          throw Object.assign(new Error('changes.1.fields.title: 太长;changes.9.x'), { status: 400 });
        }
        return svc.transport.push(body);
      },
      pull: svc.transport.pull,
    };
    const d = device('d1', transport, { initial: { todos: [todo('a'), todo('b'), todo('c')] } });
    await d.engine.start();
    await d.engine.choose(true);
    expect(svc.log.map((c) => c.itemId)).toEqual(['d1:a', 'd1:c']);
    expect(d.engine.status()).toMatchObject({ stuck: 1, pending: 0, phase: 'idle' });
    // a fresh local change of the stuck item puts it back into the outbox
    d.change((s) => ({ ...s, todos: s.todos.map((t) => (t.id === 'b' ? { ...t, title: 'b2' } : t)) }));
    expect(d.engine.status()).toMatchObject({ stuck: 0, pending: 1 });
  });

  it.each([
    ['changes.1.fields.title: 太长', 1],
    ['device ok;changes.12.x: y', 12],
    ['; changes.3.', 3],
    ['xchanges.1.', null],
    ['请求体不是对象', null],
  ])('reads the index a refusal names: %s', (message, index) => expect(rejectedIndex(message)).toBe(index));
  it('a change collected while the checkpoint before a push is being written waits for a write that holds its clocks', async () => {
    const svc = memoryService(() => T0);
    const disk = fakeKv();
    let hold = false;
    let release: (() => void) | null = null;
    const kv = {
      ...disk,
      async set(key: string, value: unknown) {
        if (hold && key === checkpointKey('u1')) {
          hold = false;
          await new Promise<void>((r) => (release = r));
        }
        return disk.set(key, value);
      },
    };
    // Pushed and then forgotten by a restart, a change would be diffed again with a newer clock.
    const unrecorded: string[] = [];
    const transport: SyncTransport = {
      push(body) {
        const snap = (disk.data.get(checkpointKey('u1')) as { snap: Record<string, Record<string, { fieldTs: Record<string, unknown> }>> } | undefined)?.snap;
        for (const c of body.changes)
          for (const [f, ts] of Object.entries(c.fieldTs)) if (JSON.stringify(snap?.[c.kind]?.[c.itemId]?.fieldTs[f]) !== JSON.stringify(ts)) unrecorded.push(`${c.itemId}.${f}`);
        return svc.transport.push(body);
      },
      pull: svc.transport.pull,
    };
    const d = device('d1', transport, { kv });
    await d.engine.start();
    d.change((s) => ({ ...s, todos: [todo('i1', '交周报')] }));
    await d.engine.flush();
    d.change((s) => ({ ...s, todos: [{ ...s.todos[0], title: '交月报' }] }));
    hold = true;
    const flushing = d.engine.flush();
    await vi.waitFor(() => expect(release).not.toBeNull());
    d.change((s) => ({ ...s, todos: [{ ...s.todos[0], note: '周五前' }] }));
    release!();
    await flushing;
    expect(unrecorded).toEqual([]);
    expect(svc.log.at(-1)).toMatchObject({ itemId: 'd1:i1', fields: { title: '交月报', note: '周五前' } });
    expect(d.engine.status().pending).toBe(0);
  });
});

describe('pull', () => {
  function pagedService(pages: number[]) {
    const calls: Array<[number, number]> = [];
    let seq = 0;
    const transport: SyncTransport = {
      async push() {
        return { now: T0 };
      },
      async pull(since, limit) {
        calls.push([since, limit]);
        const n = pages.shift() ?? 0;
        const items = Array.from({ length: n }, () => ({ kind: 'todo', itemId: `x:i${++seq}`, fields: { title: 't' }, fieldTs: { title: [T0, 'x'] as [number, string] }, seq }));
        return { now: T0, items };
      },
    };
    return { calls, transport };
  }

  it.each([
    [[500, 500, 3], 3],
    [[500, 0], 2],
    [[0], 1],
  ])('pages %j take %d requests', async (pages, requests) => {
    const svc = pagedService([...pages]);
    const d = device('d1', svc.transport);
    await d.engine.start();
    expect(svc.calls).toHaveLength(requests);
    expect(svc.calls[0]).toEqual([0, 500]);
    const total = pages.reduce((a, b) => a + b, 0);
    expect(d.state.todos).toHaveLength(total);
    expect(d.engine.status().cloudSeq).toBe(total);
  });

  it('a save that fails during the hand-over: snapshot and cursor move on, nothing pulled is sent back as our own, the save is tried again', async () => {
    const svc = memoryService(() => T0);
    svc.log.push({ kind: 'todo', itemId: 'x:i1', fields: { title: '远端' }, fieldTs: { title: [T0, 'x'] }, seq: 1 });
    let fail = true;
    const handed: string[] = [];
    const d = device('d1', svc.transport, {
      initial: { todos: [{ id: 'x:i1', title: '本机旧的' }] },
      // As the stores do: the lists are installed at once, and then their save fails.
      applyState: async (s) => {
        d.state = s;
        handed.push(String(s.todos[0]?.title));
        if (fail) throw new Error('磁盘满了');
      },
    });
    const synced = { v: 1, snap: { todo: { 'x:i1': { fields: { title: '本机旧的' }, fieldTs: { title: [T0 - 10, 'x'] }, deletedAt: null } } }, outbox: {}, cursor: 0, stuck: {}, pushedTotal: 0, lastOkAt: null };
    await d.kv.set(checkpointKey('u1'), synced);
    await d.engine.start();
    expect(d.engine.status()).toMatchObject({ phase: 'error', lastError: '磁盘满了', cloudSeq: 1, pending: 0 });
    // the checkpoint on disk still matches the stores on disk
    expect(await d.kv.get(checkpointKey('u1'))).toMatchObject({ cursor: 0 });
    // an edit made meanwhile goes out alone, without the pulled title as this device's own
    d.change((s) => ({ ...s, todos: s.todos.map((t) => ({ ...t, note: '周五前' })) }));
    await d.engine.flush();
    expect(d.engine.status().phase).toBe('error');
    fail = false;
    await d.timers.advance(2000);
    expect(handed).toEqual(['远端', '远端', '远端']);
    expect(d.engine.status()).toMatchObject({ phase: 'idle', cloudSeq: 1, pending: 0 });
    expect(svc.log.filter((c) => c.itemId === 'x:i1').map((c) => c.fields)).toEqual([{ title: '远端' }, { note: '周五前' }]);
    expect(await d.kv.get(checkpointKey('u1'))).toMatchObject({ cursor: 1 });
  });
});

describe('reminder states', () => {
  it('a state pulled for a day this device has no reminder of is one the next diff still sees: an older write arriving later loses', async () => {
    let now = T0;
    const svc = memoryService(() => now);
    const [a, b, c] = ['d1', 'd2', 'd3'].map((name) => device(name, svc.transport, { now: () => now }));
    for (const d of [a, b, c]) await d.engine.start();
    a.change((s) => ({ ...s, events: [{ id: 'i1', title: '会' }] }));
    for (const d of [a, b, c]) await d.engine.flush();
    const state = (refId: string, note: string) => ({ id: `ev:${refId}:2027-01-15`, kind: 'event', refId, state: 'skipped', note });
    now += 1000;
    c.change((s) => ({ ...s, reminders: [state('d1:i1', '晚点再说')] })); // collected now, pushed last
    now += 1000;
    a.change((s) => ({ ...s, reminders: [state('i1', '不用提醒')] }));
    await a.engine.flush();
    a.change((s) => ({ ...s, events: [] })); // the event goes; the day's state stays where it was made
    await a.engine.flush();
    await b.engine.flush(); // pulls the state and the deletion: b has no reminder of its own for that day
    for (const d of [c, b, a]) await d.engine.flush();
    expect([a, b, c].map((d) => d.state.reminders.map((r) => r.note))).toEqual([['不用提醒'], ['不用提醒'], ['不用提醒']]);
    expect(b.state.reminders).toEqual([{ id: 'ev:d1:i1:2027-01-15', kind: 'event', refId: 'd1:i1', state: 'skipped', note: '不用提醒' }]);
  });
});

describe('clock offset', () => {
  it.each([
    [40_000, 5_000, 40_000],
    [20_000, 5_000, 5_000],
  ])('a service %d ms ahead with a known offset of %d → %d', async (ahead, known, expected) => {
    const svc = memoryService(() => T0 + ahead);
    const d = device('d1', svc.transport);
    await d.kv.set(CLOCK_KEY, known);
    await d.engine.start();
    await settle();
    expect(await d.kv.get(CLOCK_KEY)).toBe(expected);
  });

  it('a snoozed reminder pushed before any service time is known first pulls with limit 1; snooze times travel in service time', async () => {
    const svc = memoryService(() => T0 + 60_000);
    const d = device('d1', svc.transport, {
      initial: { events: [{ id: 'i1', title: '会' }], reminders: [{ id: 'ev:i1:2027-01-15', kind: 'event', refId: 'i1', state: 'snoozed', snoozeUntil: T0 + 600_000 }] },
      canRun: () => false,
    });
    await d.engine.start();
    await d.engine.choose(true); // collected while the service is out of reach
    await d.engine.stop(); // the change waits in the checkpoint
    svc.calls.length = 0;
    const ok = device('d1', svc.transport, { kv: d.kv, initial: d.state });
    await ok.engine.start();
    expect(svc.calls.slice(0, 2)).toEqual(['pull 0 1', 'push 2']);
    const sent = svc.log.find((c) => c.kind === 'reminder')!;
    expect(sent.fields.snoozeUntil).toBe(T0 + 600_000 + 60_000);
  });
});

describe('failures and lifecycle', () => {
  it('backs off 1, 2, 4, 8, 16 s after consecutive failures, up to 60 s', async () => {
    expect([1, 2, 3, 4, 5, 6, 7, 8].map(backoffMs)).toEqual([1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000]);
    const attempts: number[] = [];
    let t = 0;
    const transport: SyncTransport = {
      async push() {
        return {};
      },
      async pull() {
        attempts.push(t);
        throw new Error('连不上');
      },
    };
    const d = device('d1', transport);
    await d.engine.start();
    for (const wait of [1000, 2000, 4000, 8000, 16000]) {
      t += wait;
      await d.timers.advance(wait);
    }
    expect(attempts).toEqual([0, 1000, 3000, 7000, 15000, 31000]);
    expect(d.engine.status()).toMatchObject({ phase: 'error', lastError: '连不上' });
  });

  it('a stop during the reads of start leaves the engine off and unsubscribed', async () => {
    const svc = memoryService(() => T0);
    let subscribed = 0;
    const d = device('d1', svc.transport, { subscribe: () => (subscribed++, () => {}) });
    const starting = d.engine.start();
    const stopping = d.engine.stop();
    await Promise.all([starting, stopping]);
    expect(subscribed).toBe(0);
    expect(d.engine.status().phase).toBe('off');
    expect(svc.calls).toEqual([]);
  });

  it('a flush asked for while start still reads the checkpoint waits for it: nothing already synced goes out again', async () => {
    const svc = memoryService(() => T0);
    const first = device('d1', svc.transport);
    await first.engine.start();
    // only a trashed to-do: an empty ledger would take it along without asking
    first.change((s) => ({ ...s, trash: [{ ...todo('i2'), deletedAt: '2027-01-14T08:00:00.000Z' }] }));
    await first.engine.flush();
    await first.engine.stop();
    const pushed = svc.log.length;
    let release!: () => void;
    const reading = new Promise<void>((r) => (release = r));
    const kv = { ...first.kv, get: async <T,>(key: string) => (await reading, first.kv.get<T>(key)) };
    const again = device('d1', svc.transport, { kv, initial: first.state });
    const starting = again.engine.start();
    await again.engine.flush();
    release();
    await starting;
    await again.engine.flush();
    expect(svc.log.length).toBe(pushed);
    expect(again.engine.status()).toMatchObject({ phase: 'idle', pending: 0 });
  });

  it('a stop during a flush ends it before it writes or hands anything over', async () => {
    const svc = memoryService(() => T0);
    svc.log.push({ kind: 'todo', itemId: 'x:i1', fields: { title: '远端' }, fieldTs: { title: [T0, 'x'] }, seq: 1 });
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const transport: SyncTransport = {
      push: svc.transport.push,
      async pull(since, limit) {
        await gate;
        return svc.transport.pull(since, limit);
      },
    };
    const d = device('d1', transport);
    const started = d.engine.start();
    await settle();
    await d.engine.stop();
    const writes = d.kv.sets.length;
    release();
    await started;
    await settle();
    expect(d.applied).toEqual([]);
    expect(d.kv.sets.length).toBe(writes);
    expect(d.engine.status().phase).toBe('off');
  });

  it('a stop while the stores take a pulled state still advances snapshot and cursor: the next start pushes nothing back', async () => {
    const svc = memoryService(() => T0);
    svc.log.push({ kind: 'todo', itemId: 'x:i1', fields: { title: '远端' }, fieldTs: { title: [T0, 'x'] }, seq: 1 });
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    let taking = false;
    const kv = fakeKv();
    const d = device('d1', svc.transport, {
      kv,
      applyState: async (s) => {
        taking = true;
        await slow;
        d.state = s;
      },
    });
    const started = d.engine.start();
    await vi.waitFor(() => expect(taking).toBe(true));
    const stopping = d.engine.stop();
    release();
    await Promise.all([started, stopping]);
    expect(d.state.todos).toEqual([{ id: 'x:i1', title: '远端' }]);
    const cp = (await kv.get(checkpointKey('u1'))) as { cursor: number; snap: { todo: Record<string, unknown> } };
    expect(cp.cursor).toBe(1);
    expect(Object.keys(cp.snap.todo)).toEqual(['x:i1']);

    const pushedBefore = svc.log.length;
    const again = device('d1', svc.transport, { kv, initial: d.state });
    await again.engine.start();
    expect(svc.log.length).toBe(pushedBefore);
    expect(again.engine.status()).toMatchObject({ phase: 'idle', pending: 0, cloudSeq: 1 });
    await again.engine.stop();
  });

  it('held kinds wait in the checkpoint and are merged once their store is there', async () => {
    const svc = memoryService(() => T0);
    svc.log.push({ kind: 'memory', itemId: 'x:m1', fields: { text: '喜欢猫' }, fieldTs: { text: [T0, 'x'] }, seq: 1 });
    let held = new Set(['memory']);
    const d = device('d1', svc.transport, { heldKinds: () => held });
    await d.engine.start();
    expect(d.state.facts).toEqual([]);
    expect(d.engine.status().cloudSeq).toBe(1);
    held = new Set();
    await d.engine.flush();
    expect(d.state.facts).toEqual([{ id: 'x:m1', text: '喜欢猫' }]);
  });
});

describe('the cost of a flush follows what changed', () => {
  /** A synchronised device whose to-dos count every time a travelling value of theirs is serialised. */
  async function counted(n = 50) {
    const svc = memoryService(() => T0);
    let reads = 0;
    const subtasks = () => {
      const list = [{ id: 's', title: '子任务', done: false }];
      return Object.assign(list, { toJSON: (): unknown[] => ((reads += 1), [...list]) });
    };
    const d = device('d1', svc.transport, { initial: { todos: Array.from({ length: n }, (_, i) => ({ id: `i${i}`, title: `待办 ${i}`, subtasks: subtasks() })) } });
    await d.engine.start();
    await d.engine.choose(true);
    await d.engine.flush();
    return { svc, d, reads: () => reads, reset: () => void (reads = 0) };
  }

  it('a flush with nothing changed writes no checkpoint and compares no record', async () => {
    const { d, svc, reads, reset } = await counted();
    const writes = d.kv.sets.length;
    reset();
    await d.engine.flush();
    await d.engine.flush();
    expect(d.kv.sets.slice(writes), 'keys written').toEqual([]);
    expect(reads(), 'values serialised').toBe(0);
    expect(svc.calls.at(-1)).toMatch(/^pull/);
  });

  it('a flush with one change writes the checkpoint before the push; what the push and pull moved follows once, after the flush', async () => {
    const { d, svc } = await counted();
    const cp = () => d.kv.sets.filter((k) => k === checkpointKey('u1')).length;
    const stored = () => d.kv.data.get(checkpointKey('u1')) as { outbox: object; pushedTotal: number };
    const before = cp();
    const calls = svc.calls.length;
    d.change((s) => ({ ...s, todos: s.todos.map((t) => (t.id === 'i1' ? { ...t, title: '交月报' } : t)) }));
    await d.engine.flush();
    expect(svc.calls.slice(calls).map((c) => c.split(' ')[0])).toEqual(['push', 'pull']);
    expect(d.engine.status().phase).toBe('idle');
    expect(cp() - before, 'written by the end of the flush').toBe(1);
    expect(Object.keys(stored().outbox), 'on disk before it went out').toHaveLength(1);
    await d.timers.advance(CHECKPOINT_DELAY_MS);
    expect(cp() - before).toBe(2);
    expect(stored()).toMatchObject({ outbox: {}, pushedTotal: 51 });
  });

  it('a pull that fails after the push still takes what went out off the outbox on disk', async () => {
    const svc = memoryService(() => T0);
    let pullFails = false;
    const transport = { ...svc.transport, pull: (since: number, limit: number) => (pullFails ? Promise.reject(new Error('offline')) : svc.transport.pull(since, limit)) };
    const d = device('d1', transport, { initial: { todos: [{ id: 'i1', title: '交周报' }] } });
    await d.engine.start();
    await d.engine.choose(true);
    d.change((s) => ({ ...s, todos: [{ id: 'i1', title: '交月报' }] }));
    pullFails = true;
    await d.engine.flush();
    await settle();
    expect(d.engine.status().phase).toBe('error');
    expect(svc.log.at(-1)?.fields.title).toBe('交月报');
    expect(d.kv.data.get(checkpointKey('u1'))).toMatchObject({ outbox: {}, pushedTotal: 2 });
  });

  const original = { id: 'i1', title: '交周报' };
  const CASES: Array<[string, (d: ReturnType<typeof device>) => Promise<void>, string[]]> = [
    ['renamed', async (d) => d.change((s) => ({ ...s, todos: [{ ...original, title: '交月报' }] })), ['交月报']],
    // each store change is collected at once: the outbox holds the last title
    ['renamed and set back to the same record before the flush', async (d) => {
      d.change((s) => ({ ...s, todos: [{ ...original, title: '交月报' }] }));
      d.change((s) => ({ ...s, todos: [original] }));
    }, ['交周报']],
    ['renamed, flushed, and set back to the same record', async (d) => {
      d.change((s) => ({ ...s, todos: [{ ...original, title: '交月报' }] }));
      await d.engine.flush();
      d.change((s) => ({ ...s, todos: [original] }));
    }, ['交月报', '交周报']],
    ['replaced by an equal copy', async (d) => d.change((s) => ({ ...s, todos: [{ ...original }] })), []],
  ];

  it.each(CASES)('a record %s: the titles pushed are those the user ended up with', async (_what, act, pushed) => {
    const svc = memoryService(() => T0);
    const d = device('d1', svc.transport, { initial: { todos: [original] } });
    await d.engine.start();
    await d.engine.choose(true);
    const before = svc.log.length;
    await act(d);
    await d.engine.flush();
    expect(svc.log.slice(before).map((c) => c.fields.title)).toEqual(pushed);
  });

  it('a pull of 1,200 changes reaches the stores in one hand-over, and the page gets turns while it is merged', async () => {
    const svc = memoryService(() => T0);
    const d = device('d1', svc.transport);
    await d.engine.start();
    const changes: SyncChange[] = Array.from({ length: 1200 }, (_, i) => ({ kind: 'todo', itemId: `d2:i${i}`, fields: { title: `别处 ${i}` }, fieldTs: { title: [T0, 'd2'] } }));
    await svc.transport.push({ device: 'd2', changes });
    const handOvers = d.applied.length;
    let turns = 0;
    let done = false;
    const turn = () => {
      if (done) return;
      turns += 1;
      setTimeout(turn, 0);
    };
    setTimeout(turn, 0);
    await d.engine.flush();
    done = true;
    expect(d.state.todos).toHaveLength(1200);
    expect(d.applied.length - handOvers).toBe(1);
    expect(turns).toBeGreaterThan(0);
  });
});
