// @vitest-environment node
// Devices of one account synchronising through the fake cloud on loopback: convergence, and the
// properties that must hold whatever the order: replays are harmless, an older change never wins,
// a poisoned change blocks nothing, shuffled orders converge.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeKv, type FakeKv } from '../../shell/store/fakeKv';
import { startFake, type Client } from '../../../tools/fake-cloud/harness';
import type { FakeCloud } from '../../../tools/fake-cloud/server.mjs';
import { UNREADABLE_ANSWER } from '../cloudClient';
import { BAD_ANSWER, CHECKPOINT_DELAY_MS, checkpointKey, CLOCK_KEY, type SyncTransport } from './engine';
import { mapSyncIds, toSyncId } from './ids';
import type { SyncRecord, SyncStateView } from './model';
import { transportFor } from './seededRun';
import { device, type Device } from './testKit';

let fake: FakeCloud;
let control: Client;
beforeAll(async () => ({ fake, client: control } = await startFake()));
afterAll(() => fake.close());
beforeEach(() => control.control('reset', {}));

let tick = 0;
const clock = () => 1_800_000_000_000 + ++tick * 1000;

const account = (identity = 'li.lei@example.com'): Promise<SyncTransport> => transportFor(fake, control, identity);

/** What the devices must agree on: live and trashed records by sync id, travelling fields only. */
function view(d: Device, name: string) {
  const s = mapSyncIds(d.state, (id) => toSyncId(name, id));
  const pick = (list: SyncRecord[]) =>
    Object.fromEntries(
      [...list].sort((a, b) => a.id.localeCompare(b.id)).map((r) => [r.id, { title: r.title ?? null, note: r.note ?? null, priority: r.priority ?? null }]),
    );
  return { todos: pick(s.todos), trash: pick(s.trash), events: pick(s.events) };
}

async function settleAll(devices: Array<[Device, string]>) {
  for (let round = 0; round < 3; round++) for (const [d] of devices) await d.engine.flush();
}

/** The changes the account's log holds at the service. */
async function logLength(identity: string): Promise<number> {
  const sub = JSON.parse(Buffer.from((await control.login(identity)).accessToken.split('.')[1], 'base64url').toString()).sub;
  return ((await control.control(`sync?sub=${sub}`)).items as unknown[]).length;
}

/** Settled devices push nothing more, however often they flush. */
async function expectQuiet(devices: Array<[Device, string]>, identity: string, label = '') {
  const before = await logLength(identity);
  await settleAll(devices);
  expect(await logLength(identity), `${label} pushes after settling`).toBe(before);
}

/** Two devices of one account that both know a to-do, which the first has just moved to its trash. */
async function deletedOnFirst(who: string) {
  const transport = await account(who);
  const a = device('d1', transport, { now: clock });
  const b = device('d2', transport, { now: clock });
  const both: Array<[Device, string]> = [[a, 'd1'], [b, 'd2']];
  await a.engine.start();
  await b.engine.start();
  a.change((s) => ({ ...s, todos: [{ id: 'i1', title: '交周报' }] }));
  await settleAll(both);
  a.change((s) => ({ ...s, todos: [], trash: [{ ...s.todos[0], deletedAt: '2027-01-15T08:00:00.000Z' }] }));
  return { a, b, both };
}

// mulberry32: a small seeded generator, so a failing run can be replayed by its seed
function rng(seed: number) {
  return () => {
    seed |= 0;
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function randomEdit(d: Device, name: string, r: () => number, counter: { n: number }) {
  const pick = <T>(list: T[]) => list[Math.floor(r() * list.length)];
  const roll = r();
  d.change((s): SyncStateView => {
    if (roll < 0.3 || s.todos.length === 0) return { ...s, todos: [...s.todos, { id: `i${++counter.n}`, title: `${name}-${counter.n}` }] };
    const target = pick(s.todos);
    if (roll < 0.75) {
      const field = pick(['title', 'note', 'priority']);
      const value = field === 'priority' ? pick(['high', 'mid', 'low']) : `${name}-${Math.floor(r() * 1000)}`;
      return { ...s, todos: s.todos.map((t) => (t.id === target.id ? { ...t, [field]: value } : t)) };
    }
    if (roll < 0.9) {
      return { ...s, todos: s.todos.filter((t) => t.id !== target.id), trash: [{ ...target, deletedAt: new Date(clock()).toISOString() }, ...s.trash] };
    }
    return { ...s, events: [...s.events, { id: `i${++counter.n}`, title: `会-${name}` }] };
  });
}

describe('two devices of one account', () => {
  it('converge: items, edits and deletions made on either reach the other', async () => {
    const transport = await account();
    const a = device('d1', transport, { now: clock });
    const b = device('d2', transport, { now: clock });
    await a.engine.start();
    await b.engine.start();
    a.change((s) => ({ ...s, todos: [{ id: 'i1', title: '交周报' }], goals: [{ id: 'g1', title: '跑步' }] }));
    a.change((s) => ({ ...s, todos: s.todos.map((t) => ({ ...t, goalId: 'g1' })) }));
    await a.engine.flush();
    await b.engine.flush();
    expect(b.state.todos).toEqual([{ id: 'd1:i1', title: '交周报', goalId: 'd1:g1' }]);
    expect(b.state.goals).toEqual([{ id: 'd1:g1', title: '跑步' }]);

    b.change((s) => ({ ...s, todos: s.todos.map((t) => ({ ...t, note: '周五前' })) }));
    a.change((s) => ({ ...s, todos: s.todos.map((t) => ({ ...t, priority: 'high' })) }));
    await settleAll([[a, 'd1'], [b, 'd2']]);
    expect(a.state.todos).toEqual([{ id: 'i1', title: '交周报', goalId: 'g1', note: '周五前', priority: 'high' }]);
    expect(view(a, 'd1')).toEqual(view(b, 'd2'));

    b.change((s) => ({ ...s, todos: [], trash: [{ ...s.todos[0], deletedAt: '2027-01-15T08:00:00.000Z' }] }));
    await settleAll([[a, 'd1'], [b, 'd2']]);
    expect(a.state.todos).toEqual([]);
    expect(a.state.trash.map((t) => t.id)).toEqual(['i1']);
  });

  it('converge when one deletes what the other renames, and then push nothing more', async () => {
    const who = 'delete.rename@example.com';
    const { a, b, both } = await deletedOnFirst(who);
    b.change((s) => ({ ...s, todos: s.todos.map((t) => ({ ...t, title: '交月报' })) }));
    await settleAll(both);
    expect(view(a, 'd1')).toEqual(view(b, 'd2'));
    expect(a.state.trash.map((t) => [t.id, t.title])).toEqual([['i1', '交月报']]);
    await expectQuiet(both, who);
  });

  it('a to-do restored and renamed is back, with its new name, on both devices, and pushing stops', async () => {
    const who = 'restore.rename@example.com';
    const { a, b, both } = await deletedOnFirst(who);
    await settleAll(both);
    expect(b.state.trash.map((t) => t.id)).toEqual(['d1:i1']);
    a.change((s) => ({ ...s, todos: s.trash.map(({ deletedAt: _d, ...t }) => ({ ...t, title: '交月报' })), trash: [] }));
    await settleAll(both);
    expect(a.state.todos.map((t) => [t.id, t.title])).toEqual([['i1', '交月报']]);
    expect(b.state.todos).toEqual([{ id: 'd1:i1', title: '交月报' }]);
    expect(b.state.trash).toEqual([]);
    await expectQuiet(both, who);
  });

  it('a restore wins over the deletion it undid, also when another device edited the item before hearing of either', async () => {
    const who = 'restore.edit@example.com';
    const { a, b, both } = await deletedOnFirst(who);
    await a.engine.flush();
    b.change((s) => ({ ...s, todos: s.todos.map((t) => ({ ...t, note: '周五前' })) })); // b has not pulled the deletion
    a.change((s) => ({ ...s, todos: s.trash.map(({ deletedAt: _d, ...t }) => t), trash: [] }));
    await a.engine.flush();
    await settleAll(both);
    expect(a.state.trash).toEqual([]);
    expect(a.state.todos).toEqual([{ id: 'i1', title: '交周报', note: '周五前' }]);
    expect(view(b, 'd2')).toEqual(view(a, 'd1'));
    await expectQuiet(both, who);
  });

  it('two devices deleting the same to-do settle on the earlier deletion time on both', async () => {
    const who = 'delete.twice@example.com';
    const { a, b, both } = await deletedOnFirst(who); // a: 08:00, not pushed yet
    b.change((s) => ({ ...s, todos: [], trash: [{ ...s.todos[0], deletedAt: '2027-01-15T07:00:00.000Z' }] }));
    await settleAll(both);
    expect(a.state.trash.map((t) => t.deletedAt)).toEqual(['2027-01-15T07:00:00.000Z']);
    expect(b.state.trash.map((t) => t.deletedAt)).toEqual(['2027-01-15T07:00:00.000Z']);
    await expectQuiet(both, who);
  });

  it('a device that restored and deleted a to-do again and ended before its checkpoint shows the agreed deletion time after its restart', async () => {
    const who = 'redelete.restart@example.com';
    const { a, b, both } = await deletedOnFirst(who);
    await settleAll(both);
    a.change((s) => ({ ...s, todos: s.trash.map(({ deletedAt: _d, ...t }) => t), trash: [] }));
    a.change((s) => ({ ...s, todos: [], trash: [{ ...s.todos[0], deletedAt: '2027-01-15T09:00:00.000Z' }] }));
    // ends here: neither pushed nor written down
    const again = device('d1', await account(who), { kv: a.kv, initial: a.state, now: clock });
    await again.engine.start();
    const after: Array<[Device, string]> = [[again, 'd1'], [b, 'd2']];
    await settleAll(after);
    expect(again.state.trash.map((t) => t.deletedAt)).toEqual(b.state.trash.map((t) => t.deletedAt));
    expect(view(again, 'd1')).toEqual(view(b, 'd2'));
    await expectQuiet(after, who);
  });

  it('keeps another account on the same device apart: its items are neither pushed nor merged', async () => {
    const first = await account('a@example.com');
    const a = device('d1', first, { now: clock, user: 'ua' });
    await a.engine.start();
    a.change((s) => ({ ...s, todos: [{ id: 'i1', title: 'A 的' }] }));
    await a.engine.flush();
    await a.engine.stop();
    const second = await account('b@example.com');
    const b = device('d1', second, { now: clock, user: 'ub', kv: a.kv, initial: a.state });
    await b.engine.start();
    expect(b.engine.status()).toMatchObject({ phase: 'idle', localItemsMine: 0, localItemsForeign: 1 });
    const logB = await control.control(`sync?sub=${encodeURIComponent((await control.control('log')).requests.at(-1)?.sub ?? 'u2')}`);
    expect(logB.items ?? []).toEqual([]);
  });
});

describe('a restart between the stores\' save of a pulled page and the checkpoint', () => {
  /**
   * d3 over `kv`, whose process ends right after its stores saved a pulled page: nothing it writes
   * after that lands. `during` is what the user changes in the stores while they take the page.
   */
  function endingAfterSave(transport: SyncTransport, kv: FakeKv, now: () => number, during = (s: SyncStateView) => s) {
    let ended = false;
    const dying: FakeKv = { ...kv, set: (key, value) => (ended ? new Promise<void>(() => {}) : kv.set(key, value)) };
    const d = device('d3', transport, {
      kv: dying,
      now,
      applyState: async (s) => {
        d.state = during(s);
        ended = true;
      },
    });
    return { d, ended: () => ended };
  }

  /** d2 makes a to-do, d3 pulls it and ends before its checkpoint, then d2 renames it. */
  async function pulledThenEnded(who: string, skew: number, during?: (s: SyncStateView) => SyncStateView) {
    const transport = await account(who);
    // A known offset of 0: the skew stays within what the engines let pass without re-learning.
    const d2 = device('d2', transport, { now: () => Date.now(), kv: fakeKv({ [CLOCK_KEY]: 0 }) });
    const kv3 = fakeKv({ [CLOCK_KEY]: 0 });
    const d3Now = () => Date.now() + skew;
    await d2.engine.start();
    d2.change((s) => ({
      ...s,
      todos: [{ id: 'i1', title: '交周报', note: '周五前', priority: 'high' }],
      reminders: [{ id: 'td:i1:2027-01-15', kind: 'todo', refId: 'i1', state: 'skipped', note: '不用提醒' }],
    }));
    await d2.engine.flush();
    const first = endingAfterSave(transport, kv3, d3Now, during);
    void first.d.engine.start();
    await vi.waitFor(() => expect(first.ended()).toBe(true));
    d2.change((s) => ({ ...s, todos: s.todos.map((t) => ({ ...t, title: '交周报(改)' })) }));
    await d2.engine.flush();
    const logged = await logLength(who);
    const d3 = device('d3', transport, { kv: kv3, initial: first.d.state, now: d3Now });
    await d3.engine.start();
    await d2.engine.flush();
    return { d2, d3, logged, both: [[d2, 'd2'], [d3, 'd3']] as Array<[Device, string]> };
  }

  it.each([
    ['no skew', 0],
    ['d3 25 s ahead', 25_000],
    ['d3 25 s behind', -25_000],
  ])('%s: d3 sends nothing of the page back, and the newer rename shows on both', async (_what, skew) => {
    const who = `restart.${skew}@example.com`;
    const { d2, d3, logged, both } = await pulledThenEnded(who, skew);
    expect(await logLength(who), 'changes d3 sent after its restart').toBe(logged);
    expect(d3.state.todos).toEqual([{ id: 'd2:i1', title: '交周报(改)', note: '周五前', priority: 'high' }]);
    expect(d2.state.todos).toEqual([{ id: 'i1', title: '交周报(改)', note: '周五前', priority: 'high' }]);
    expect(d3.engine.status()).toMatchObject({ phase: 'idle', pending: 0 });
    await expectQuiet(both, who);
  });

  it('edits d3 made while its stores took the page (a to-do, its reminder) survive the restart and reach d2', async () => {
    const who = 'restart.edit@example.com';
    const edit = (s: SyncStateView) => ({
      ...s,
      todos: s.todos.map((t) => ({ ...t, note: '周四前' })),
      // as the reminder store lists its states: with their kind and reference
      reminders: s.reminders.map((r) => ({ ...r, kind: 'todo', refId: 'd2:i1', note: '还是提醒一下' })),
    });
    const { d2, d3, both } = await pulledThenEnded(who, 0, edit);
    await settleAll(both);
    expect(d3.state.todos).toEqual([{ id: 'd2:i1', title: '交周报(改)', note: '周四前', priority: 'high' }]);
    expect(d2.state.todos).toEqual([{ id: 'i1', title: '交周报(改)', note: '周四前', priority: 'high' }]);
    expect([d2, d3].map((d) => d.state.reminders.map((r) => r.note))).toEqual([['还是提醒一下'], ['还是提醒一下']]);
    await expectQuiet(both, who);
  });
});

describe('a push the service applied whose answer was lost, and then the process ended', () => {
  it('the restarted device sends its values with their first clocks: a rename made elsewhere after seeing them wins on both', async () => {
    const who = 'lost.answer@example.com';
    const transport = await account(who);
    let loseAnswer = true;
    const lossy: SyncTransport = {
      async push(body) {
        const answer = await transport.push(body);
        if (loseAnswer) throw new Error('连接断了');
        return answer;
      },
      pull: transport.pull,
    };
    const kv2 = fakeKv({ [CLOCK_KEY]: 0 });
    const d2 = device('d2', lossy, { kv: kv2, now: () => Date.now() });
    const d3 = device('d3', transport, { kv: fakeKv({ [CLOCK_KEY]: 0 }), now: () => Date.now() });
    await d2.engine.start();
    await d3.engine.start();
    d2.change((s) => ({ ...s, todos: [{ id: 'i1', title: '交周报', note: '周五前' }] }));
    await d2.engine.flush(); // the service has it; d2 never hears so, and ends before writing anything more
    expect(d2.engine.status().phase).toBe('error');
    await d3.engine.flush();
    d3.change((s) => ({ ...s, todos: s.todos.map((t) => ({ ...t, title: '交周报(改)' })) }));
    await d3.engine.flush();
    loseAnswer = false;
    const again = device('d2', transport, { kv: kv2, initial: d2.state, now: () => Date.now() });
    await again.engine.start();
    const both: Array<[Device, string]> = [[again, 'd2'], [d3, 'd3']];
    await settleAll(both);
    expect(again.state.todos).toEqual([{ id: 'i1', title: '交周报(改)', note: '周五前' }]);
    expect(d3.state.todos).toEqual([{ id: 'd2:i1', title: '交周报(改)', note: '周五前' }]);
    await expectQuiet(both, who);
  });
});

describe('a device that ended after a flush, before the checkpoint that follows it', () => {
  it('sends its change again with its first clock and merges the pulled to-do again: nothing is lost or reverted', async () => {
    const who = 'ended.after.flush@example.com';
    const transport = await account(who);
    const kv2 = fakeKv();
    const d2 = device('d2', transport, { kv: kv2, now: clock });
    const d3 = device('d3', transport, { now: clock });
    const both: Array<[Device, string]> = [[d2, 'd2'], [d3, 'd3']];
    await d2.engine.start();
    await d3.engine.start();
    d2.change((s) => ({ ...s, todos: [{ id: 'i1', title: '交周报', note: '周五前' }] }));
    await settleAll(both);
    await d2.timers.advance(CHECKPOINT_DELAY_MS);
    d3.change((s) => ({ ...s, todos: [...s.todos, { id: 'i2', title: '买牛奶' }] }));
    await d3.engine.flush();
    // d2 sends its rename and pulls d3's to-do in one flush, and ends before the checkpoint after it
    d2.change((s) => ({ ...s, todos: s.todos.map((t) => ({ ...t, title: '交月报' })) }));
    await d2.engine.flush();
    expect(kv2.data.get(checkpointKey('u1')), 'the pulled page, still named on disk').toHaveProperty('merging');
    await d3.engine.flush();
    d3.change((s) => ({ ...s, todos: s.todos.map((t) => (t.id === 'd2:i1' ? { ...t, title: '交季报' } : t)) }));
    await d3.engine.flush();
    const again = device('d2', transport, { kv: kv2, initial: d2.state, now: clock });
    const after: Array<[Device, string]> = [[again, 'd2'], [d3, 'd3']];
    await again.engine.start();
    await settleAll(after);
    expect(view(again, 'd2').todos).toEqual({ 'd2:i1': { title: '交季报', note: '周五前', priority: null }, 'd3:i2': { title: '买牛奶', note: null, priority: null } });
    expect(view(d3, 'd3')).toEqual(view(again, 'd2'));
    await expectQuiet(after, who);
  });
});

describe('answers that say 200 but are not the exchange', () => {
  // A captive portal, a proxy or a connection cut mid-body: the service may never have seen the push.
  // the client's words for a body that is no JSON record, the engine's for one that lacks a member
  const UNREADABLE = [UNREADABLE_ANSWER, BAD_ANSWER];
  const BAD: Array<[string, unknown]> = [
    ['an HTML page', '<html><body>请先登录 Wi-Fi</body></html>'],
    ['a cut JSON text', '{"now": 18000'],
    ['an empty body', ''],
    ['JSON without a numeric now', { now: 'later', items: [] }],
  ];

  it.each(BAD)('a push answered with %s keeps the change and says the flush failed; the next flush delivers it', async (_what, body) => {
    const who = 'garbled.push@example.com';
    const transport = await account(who);
    const a = device('d1', transport, { now: clock });
    const b = device('d2', transport, { now: clock });
    await a.engine.start();
    await b.engine.start();
    a.change((s) => ({ ...s, todos: [{ id: 'i1', title: '交周报' }] }));
    await control.control('faults', { path: '/v1/sync/push', status: 200, body, times: 1 });
    const okBefore = a.engine.status().lastOkAt;
    await a.engine.flush();
    expect(a.engine.status()).toMatchObject({ phase: 'error', pending: 1, lastOkAt: okBefore });
    expect(UNREADABLE).toContain(a.engine.status().lastError);
    await a.engine.flush();
    expect(a.engine.status()).toMatchObject({ phase: 'idle', pending: 0 });
    await b.engine.flush();
    expect(b.state.todos).toEqual([{ id: 'd1:i1', title: '交周报' }]);
  });

  it.each([...BAD, ['JSON without an items list', { now: 1_800_000_000_000 }]] as Array<[string, unknown]>)(
    'a pull answered with %s is no "nothing new": the flush fails, the cursor stays, the next one takes the item',
    async (_what, body) => {
      const who = 'garbled.pull@example.com';
      const transport = await account(who);
      const a = device('d1', transport, { now: clock });
      const b = device('d2', transport, { now: clock });
      await a.engine.start();
      await b.engine.start();
      const okBefore = b.engine.status().lastOkAt;
      a.change((s) => ({ ...s, todos: [{ id: 'i1', title: '交周报' }] }));
      await a.engine.flush();
      await control.control('faults', { path: '/v1/sync/pull', status: 200, body, times: 1 });
      await b.engine.flush();
      expect(b.engine.status()).toMatchObject({ phase: 'error', lastOkAt: okBefore, cloudSeq: 0 });
      expect(UNREADABLE).toContain(b.engine.status().lastError);
      await b.engine.flush();
      expect(b.state.todos).toEqual([{ id: 'd1:i1', title: '交周报' }]);
      expect(b.engine.status().phase).toBe('idle');
    },
  );
});

describe('adversarial orders (bounded, seeded)', () => {
  const RUNS = 12;
  const EDITS = 30;

  it(`converges over ${RUNS} seeded runs of ${EDITS} random edits on three devices, with replays and a poisoned change`, async () => {
    let changesPushed = 0;
    for (let run = 0; run < RUNS; run++) {
      await control.control('reset', {});
      const seed = 1000 + run;
      const r = rng(seed);
      const transport = await account(`run${run}@example.com`);
      const names = ['d1', 'd2', 'd3'];
      const devices = names.map((n) => device(n, transport, { now: clock }));
      // a corrupted change waiting in one device's outbox must not block the rest
      await devices[2].kv.set(checkpointKey('u1'), {
        v: 1,
        snap: {},
        outbox: { 'todo/bad': { kind: 'todo', itemId: 'bad', fields: { title: 'x' }, fieldTs: { title: [-1, ''] } } },
        cursor: 0,
        stuck: {},
        pushedTotal: 0,
        lastOkAt: null,
      });
      for (const d of devices) await d.engine.start();
      const counters = names.map(() => ({ n: 0 }));
      for (let e = 0; e < EDITS; e++) {
        const i = Math.floor(r() * names.length);
        randomEdit(devices[i], names[i], r, counters[i]);
        if (r() < 0.4) await devices[Math.floor(r() * names.length)].engine.flush();
      }
      await settleAll(devices.map((d, i) => [d, names[i]]));
      const views = devices.map((d, i) => view(d, names[i]));
      expect(views[1], `seed ${seed}`).toEqual(views[0]);
      expect(views[2], `seed ${seed}`).toEqual(views[0]);
      expect(devices[2].engine.status().stuck, `seed ${seed}`).toBe(1);
      await expectQuiet(devices.map((d, i) => [d, names[i]]), `run${run}@example.com`, `seed ${seed}`);

      // replaying the whole log (duplicated pushes) changes nothing anywhere
      const sub = JSON.parse(Buffer.from((await control.login(`run${run}@example.com`)).accessToken.split('.')[1], 'base64url').toString()).sub;
      const log = (await control.control(`sync?sub=${sub}`)).items as Array<Record<string, unknown>>;
      changesPushed += log.length;
      const replay = log.map(({ seq: _s, ...c }) => c);
      for (let at = 0; at < replay.length; at += 200) await transport.push({ device: 'replayer', changes: replay.slice(at, at + 200) as never });
      await settleAll(devices.map((d, i) => [d, names[i]]));
      expect(devices.map((d, i) => view(d, names[i]))).toEqual(views);

      // a late change with an older clock never overwrites a newer value
      const edited = log.find((c) => c.kind === 'todo' && (c.fields as Record<string, unknown>).title && !c.deletedAt);
      if (edited) {
        const stale = { kind: 'todo', itemId: edited.itemId, fields: { title: '过时的' }, fieldTs: { title: [1, 'zzz'] } };
        await transport.push({ device: 'late', changes: [stale as never] });
        await settleAll(devices.map((d, i) => [d, names[i]]));
        expect(JSON.stringify(devices.map((d, i) => view(d, names[i])))).not.toContain('过时的');
      }
      for (const d of devices) await d.engine.stop();
    }
    console.info(`[sync adversarial] ${RUNS} runs, ${RUNS * EDITS} edits, ${changesPushed} changes pushed`);
  });
});
