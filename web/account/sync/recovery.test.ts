// @vitest-environment node
// Three devices of one account over the fake cloud on loopback, each with its memory and its disk
// kept apart: a checkpoint that cannot be read back, a stop while the stores' save of a pulled page
// fails, and a sign-in the service refuses during a flush.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { fakeKv, type FakeKv } from '../../shell/store/fakeKv';
import { startFake, type Client } from '../../../tools/fake-cloud/harness';
import type { FakeCloud } from '../../../tools/fake-cloud/server.mjs';
import { checkpointKey, LEDGER_UNREADABLE, type SyncEngineOptions, type SyncTransport } from './engine';
import { mapSyncIds, toSyncId } from './ids';
import { emptyState, type SyncRecord, type SyncStateView } from './model';
import { canonical, transportFor } from './seededRun';
import { device, type Device } from './testKit';

let fake: FakeCloud;
let control: Client;
beforeAll(async () => ({ fake, client: control } = await startFake()));
afterAll(() => fake.close());
beforeEach(() => control.control('reset', {}));

let tick = 0;
const clock = () => 1_800_000_000_000 + ++tick * 1000;

/** What a device's process leaves behind: its key-value store and what its stores saved. */
interface Disk {
  kv: FakeKv;
  saved: SyncStateView;
  /** Every save of the stores fails, as on a full disk. */
  full: boolean;
}

const newDisk = (): Disk => ({ kv: fakeKv(), saved: emptyState(), full: false });

/**
 * A device started from its disk. Its stores take a merged state in memory at once and save it
 * after a turn; `during` runs while that save is under way.
 */
function fromDisk(name: string, transport: SyncTransport, disk: Disk, during?: () => void, over: Partial<Omit<SyncEngineOptions, 'kv'>> = {}): Device {
  const d: Device = device(name, transport, {
    kv: disk.kv,
    initial: disk.saved,
    now: clock,
    applyState: async (s) => {
      d.state = s;
      during?.();
      await Promise.resolve();
      if (disk.full) throw new Error('disk full');
      disk.saved = s;
    },
    ...over,
  });
  return d;
}

/** A change the user makes; the stores save it. */
function edit(d: Device, disk: Disk, fn: (s: SyncStateView) => SyncStateView): void {
  d.change(fn);
  disk.saved = d.state;
}

const COMPARED = ['events', 'todos', 'trash', 'slots', 'facts', 'goals', 'goalTrash', 'habits', 'habitTrash', 'focus'] as const;

/** Every record a device holds, whole, under its sync id. */
function whole(d: Device, name: string): string {
  const s = mapSyncIds(d.state, (id) => toSyncId(name, id));
  const byId = (a: SyncRecord, b: SyncRecord) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
  return canonical(Object.fromEntries(COMPARED.map((c) => [c, [...s[c]].sort(byId)])));
}

async function settleAll(devices: Device[]): Promise<void> {
  for (let round = 0; round < 3; round++) for (const d of devices) await d.engine.flush();
}

async function logLength(identity: string): Promise<number> {
  const sub = JSON.parse(Buffer.from((await control.login(identity)).accessToken.split('.')[1], 'base64url').toString()).sub;
  return ((await control.control(`sync?sub=${sub}`)).items as unknown[]).length;
}

/** The devices agree record for record, and flushing again pushes nothing. */
async function expectAgreedAndQuiet(devices: Array<[Device, string]>, who: string): Promise<void> {
  const [first, ...rest] = devices.map(([d, n]) => whole(d, n));
  for (const other of rest) expect(other).toBe(first);
  const before = await logLength(who);
  await settleAll(devices.map(([d]) => d));
  expect(await logLength(who), 'pushes after settling').toBe(before);
}

/** A repository whose read of the checkpoint fails until it is written again, as a cut text's does. */
function failingRead(kv: FakeKv, key: string): FakeKv {
  let spoiled = true;
  return {
    ...kv,
    get: <T,>(k: string): Promise<T | null> => (k === key && spoiled ? Promise.reject(new SyntaxError('Unexpected end of JSON input')) : kv.get(k)),
    set: (k, v) => ((k === key ? (spoiled = false) : null), kv.set(k, v)),
  };
}

describe('a checkpoint that cannot be read back', () => {
  const key = checkpointKey('u1');
  const SPOILED: Array<[string, (kv: FakeKv) => FakeKv]> = [
    ['cut (the repository fails the read)', (kv) => failingRead(kv, key)],
    ['garbled: its snapshot a text', (kv) => (kv.data.set(key, { ...(kv.data.get(key) as object), snap: 'x' }), kv)],
    ['of another shape: a kind of entries a list', (kv) => (kv.data.set(key, { ...(kv.data.get(key) as object), snap: { todo: [] } }), kv)],
    ['deleted, though the account has synced here', (kv) => (kv.data.delete(key), kv)],
  ];

  it.each(SPOILED)('%s: the device takes the newer rename made elsewhere and reverts nothing on any device', async (_what, spoil) => {
    const who = `spoiled.${tick}@example.com`;
    const transport = await transportFor(fake, control, who);
    const disks = [newDisk(), newDisk(), newDisk()];
    const [d1, d2, d3] = ['d1', 'd2', 'd3'].map((n, i) => fromDisk(n, transport, disks[i]));
    for (const d of [d1, d2, d3]) await d.engine.start();
    edit(d1, disks[0], (s) => ({ ...s, todos: [{ id: 'i1', title: '交周报', note: '周五前' }], events: [{ id: 'e1', title: '周会' }] }));
    await settleAll([d1, d2, d3]);
    await d1.engine.stop();
    edit(d2, disks[1], (s) => ({ ...s, todos: s.todos.map((t) => ({ ...t, title: '交周报(改)' })) }));
    await d2.engine.flush();
    await d3.engine.flush();

    const again = fromDisk('d1', transport, { ...disks[0], kv: spoil(disks[0].kv) });
    await again.engine.start();
    await settleAll([again, d2, d3]);
    expect(again.state.todos).toEqual([{ id: 'i1', title: '交周报(改)', note: '周五前' }]);
    expect(again.state.events).toEqual([{ id: 'e1', title: '周会' }]);
    expect(again.engine.status()).toMatchObject({ phase: 'idle', pending: 0 });
    await expectAgreedAndQuiet([[again, 'd1'], [d2, 'd2'], [d3, 'd3']], who);
  });

  it('a record made here while the checkpoint was lost still reaches the other devices after the rebuild', async () => {
    const who = 'spoiled.new@example.com';
    const transport = await transportFor(fake, control, who);
    const disks = [newDisk(), newDisk()];
    const [d1, d2] = ['d1', 'd2'].map((n, i) => fromDisk(n, transport, disks[i]));
    for (const d of [d1, d2]) await d.engine.start();
    edit(d1, disks[0], (s) => ({ ...s, todos: [{ id: 'i1', title: '交周报' }] }));
    await settleAll([d1, d2]);
    await d1.engine.stop();
    edit(d1, disks[0], (s) => ({ ...s, todos: [...s.todos, { id: 'i2', title: '订机票' }] })); // never collected
    disks[0].kv.data.delete(checkpointKey('u1'));
    const again = fromDisk('d1', transport, disks[0]);
    await again.engine.start();
    await settleAll([again, d2]);
    expect(d2.state.todos.map((t) => t.title).sort()).toEqual(['交周报', '订机票']);
    await expectAgreedAndQuiet([[again, 'd1'], [d2, 'd2']], who);
  });
});

describe('a stop while the stores fail to save a pulled page', () => {
  it('writes no checkpoint that says the page was merged: after a restart the to-do is on both devices and in no trash', async () => {
    const who = 'stop.diskfull@example.com';
    const transport = await transportFor(fake, control, who);
    const disk2 = newDisk();
    const disk3 = newDisk();
    const d2 = fromDisk('d2', transport, disk2);
    await d2.engine.start();
    edit(d2, disk2, (s) => ({ ...s, todos: [{ id: 'i1', title: '交周报' }] }));
    await d2.engine.flush();

    // d3 pulls the to-do; its disk is full, and the user quits while the save is failing.
    disk3.full = true;
    let stopping: Promise<void> | null = null;
    const d3: Device = fromDisk('d3', transport, disk3, () => void (stopping ??= d3.engine.stop()));
    await d3.engine.start();
    expect(stopping).not.toBeNull();
    await stopping;
    expect(disk3.saved.todos).toEqual([]);

    disk3.full = false;
    const again = fromDisk('d3', transport, disk3);
    await again.engine.start();
    await settleAll([d2, again]);
    expect(again.state.todos).toEqual([{ id: 'd2:i1', title: '交周报' }]);
    expect(d2.state.todos).toEqual([{ id: 'i1', title: '交周报' }]);
    expect(d2.state.trash).toEqual([]);
    await expectAgreedAndQuiet([[d2, 'd2'], [again, 'd3']], who);
  });
});

describe('a sign-in the service refuses during a flush', () => {
  // The refresh's answer decides: refused, sync signs the user out and stops retrying; failed on the
  // way, both tokens stay and the flush is retried after the back-off.
  const CASES: Array<[string, () => Promise<unknown>, boolean]> = [
    ['both tokens expired', () => control.control('tokens', { access: true, refresh: true }), true],
    ['the access token expired, the refresh answered 503', async () => {
      await control.control('tokens', { access: true });
      await control.control('faults', { path: '/v1/auth/refresh', status: 503, body: { code: 'UNAVAILABLE' }, times: 1 });
    }, false],
  ];

  it.each(CASES)('%s', async (_what, arrange, signsOut) => {
    const who = `refused.${signsOut}@example.com`;
    const transport = await transportFor(fake, control, who);
    let signedOut = 0;
    const disk = newDisk();
    const d = fromDisk('d1', transport, disk, undefined, { onLoginOver: () => void (signedOut += 1) });
    await d.engine.start();
    edit(d, disk, (s) => ({ ...s, todos: [{ id: 'i1', title: '交周报' }] }));
    await arrange();
    await d.engine.flush();
    expect(d.engine.status()).toMatchObject({ phase: 'error', pending: 1 });
    expect(signedOut).toBe(signsOut ? 1 : 0);
    expect(d.timers.pending().length, 'a retry waiting').toBe(signsOut ? 0 : 1);
  });
});

describe('an ownership ledger that cannot be read back', () => {
  it('keeps sync off with a clear error: no record is taken along, and the ledger on disk is not written over', async () => {
    const transport = await transportFor(fake, control, 'ledger.unread@example.com');
    const disk = newDisk();
    disk.saved = { ...emptyState(), todos: [{ id: 'i1', title: '别的账号的' }] };
    await disk.kv.set('sync:ownership', { owner: { 'todo/i1': 'u9' }, declined: {}, chosen: ['u9'] });
    const kv: FakeKv = {
      ...disk.kv,
      get: <T,>(k: string): Promise<T | null> => (k === 'sync:ownership' ? Promise.reject(new Error('database disk image is malformed')) : disk.kv.get<T>(k)),
    };
    const d = fromDisk('d1', transport, { ...disk, kv });
    await d.engine.start();
    expect(d.engine.status()).toMatchObject({ phase: 'error', lastError: LEDGER_UNREADABLE });
    await d.engine.flush();
    expect(await logLength('ledger.unread@example.com')).toBe(0);
    expect(disk.kv.data.get('sync:ownership')).toEqual({ owner: { 'todo/i1': 'u9' }, declined: {}, chosen: ['u9'] });
  });
});
