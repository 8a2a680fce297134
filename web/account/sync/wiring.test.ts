// The wiring over the real stores: the user key, discarding unowned items with undo, the spacing
// of "立即同步", the cloud-copy purge guard and the reminder overlay.
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppStore } from '../../shell/prefs/appStore';
import { fakeKv } from '../../shell/store/fakeKv';
import { toasts } from '../../shell/toast/toastStore';
import { useSchedule } from '../../planner/store';
import { hydrate as hydrateGoals } from '../../planner/goals';
import { hydrate as hydrateFocus } from '../../planner/focus';
import { checkpointKey, createSyncEngine, type SyncTransport } from './engine';
import { emptyState, type SyncStateView } from './model';
import { memoryService, settle } from './testKit';
import { useSyncStatus } from './status';
import {
  adoptSyncedReminder,
  applyState,
  discardUnowned,
  getState,
  purgeCloudCopy,
  resetSyncWiring,
  setCurrentEngineForTests,
  stopSyncForQuit,
  subscribeStores,
  syncNow,
  userKeyFromToken,
} from './wiring';

const b64url = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text))).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
const jwt = (payload: unknown) => `h.${b64url(JSON.stringify(payload))}.s`;

describe('user key', () => {
  it.each<[string | null, string | null]>([
    [jwt({ sub: 'u42' }), 'u42'],
    [jwt({ sub: '' }), null],
    [jwt({ other: 1 }), null],
    [jwt({ sub: '用户' }), '用户'],
    ['onlyonepart', null],
    ['a.!!!notbase64.c', null],
    ['a.' + b64url('not json') + '.c', null],
    [null, null],
  ])('%s → %s', (token, key) => expect(userKeyFromToken(token)).toBe(key));
});

describe('wiring over the stores', () => {
  const kv = fakeKv();
  const running: Array<{ stop(): Promise<void> }> = [];
  let svc: ReturnType<typeof memoryService>;

  async function engineWith(schedule: Record<string, unknown>, canRun = () => true, transport?: SyncTransport) {
    await useSchedule.hydrate(fakeKv({ events: [], todos: [], trash: [], slots: [], ...schedule }));
    await hydrateGoals(fakeKv());
    await hydrateFocus(fakeKv());
    svc = memoryService(() => Date.now());
    const e = createSyncEngine({
      transport: transport ?? svc.transport,
      kv,
      userKey: 'u1',
      device: 'd1',
      getState,
      applyState,
      subscribe: subscribeStores,
      ready: () => true,
      canRun,
      onStatus: (st) => useSyncStatus.set(st),
    });
    setCurrentEngineForTests(e);
    running.push(e);
    await e.start();
    return e;
  }

  beforeEach(() => {
    kv.data.clear();
    resetSyncWiring();
  });
  afterEach(async () => {
    for (const e of running.splice(0)) await e.stop();
    resetSyncWiring();
  });

  it('discards unowned items with their slots; the undo brings back only what it removed', async () => {
    const e = await engineWith({
      todos: [{ id: 'i1', title: '旧待办', priority: 'mid', done: false, activity: [] }],
      events: [{ id: 'i2', title: '旧日程', startAt: '2027-01-15T09:00:00+08:00' }],
      slots: [{ id: 'i3', todoId: 'i1', startAt: '2027-01-15T10:00:00+08:00', endAt: '2027-01-15T11:00:00+08:00' }],
    });
    expect(e.status().phase).toBe('needs-choice');
    const counts = await discardUnowned();
    expect(counts).toMatchObject({ todo: 1, event: 1, slot: 1 });
    const s = useSchedule.get();
    expect([s.todos, s.events, s.slots].map((l) => l.length)).toEqual([0, 0, 0]);
    const toast = get(toasts).at(-1)!;
    expect(toast.text).toBe('已删除 1 条日程 / 1 条待办 / 1 段时间槽');

    // something made after the discard survives its undo
    useSchedule.addDraft({ kind: 'todo', title: '新的' } as never);
    await toast.actions.find((a) => a.label === '撤销')!.onAction();
    await settle();
    const back = useSchedule.get();
    expect(back.todos.map((t) => t.title).sort()).toEqual(['新的', '旧待办']);
    expect(back.events.map((t) => t.id)).toEqual(['i2']);
    expect(back.slots.map((t) => t.id)).toEqual(['i3']);
  });

  it('spaces "立即同步" 2 s apart and refuses it while waiting for the first-sync answer', async () => {
    expect(syncNow(1000)).toBe(false); // no engine
    const e = await engineWith({ todos: [{ id: 'i1', title: 'x', priority: 'mid', done: false, activity: [] }] });
    expect(syncNow(10_000)).toBe(false); // needs-choice
    await e.choose(true);
    await settle();
    expect(syncNow(20_000)).toBe(true);
    await settle();
    expect(syncNow(21_999)).toBe(false);
    expect(syncNow(22_000)).toBe(true);
  });

  it('refuses to delete the cloud copy while sync is on, sending nothing', async () => {
    await AppStore.hydratePrefs();
    await AppStore.setPrefs({ syncEnabled: true });
    await expect(purgeCloudCopy()).rejects.toThrow('先关掉同步');
    await AppStore.setPrefs({ syncEnabled: false });
  });

  it('lets a synchronised skipped state shape the reminder built here', async () => {
    const e = await engineWith({ events: [{ id: 'i2', title: '会', startAt: '2027-01-15T09:00:00+08:00' }] });
    await e.choose(true);
    svc.log.push({
      kind: 'reminder',
      itemId: 'ev:d1:i2:2027-01-15',
      fields: { state: 'skipped', note: '不用提醒' },
      fieldTs: { state: [Date.now() + 1000, 'd9'], note: [Date.now() + 1000, 'd9'] },
      seq: 999,
    });
    await e.flush();
    const built = { id: 'ev:i2:2027-01-15', kind: 'event', refId: 'i2', state: 'pending', note: '' } as never;
    expect(adoptSyncedReminder(built)).toMatchObject({ state: 'skipped', note: '不用提醒' });
    expect(adoptSyncedReminder({ id: 'ev:i9:2027-01-15', state: 'pending' } as never)).toMatchObject({ state: 'pending' });
  });
});

describe('ids that sync still knows', () => {
  it('are never given to a new record', async () => {
    const { nextId } = await import('../../planner/store/ids');
    const { retireIds, clearRetiredIds } = await import('../../shell/store/retiredIds');
    const lists = { events: [], todos: [], trash: [], slots: [] };
    const first = Number(nextId(lists).slice(1));
    retireIds([`i${first + 1}`, `i${first + 2}`]);
    expect(nextId(lists)).toBe(`i${first + 3}`);
    const { nextGoalsId } = await import('../../planner/goals/ids');
    const g = Number(nextGoalsId('g', () => false).slice(1));
    retireIds([`h${g + 1}`]);
    expect(nextGoalsId('g', () => false)).toBe(`g${g + 2}`);
    clearRetiredIds();
  });

  it('the engine names the ids of its ledger and snapshot, a deleted one included', async () => {
    const svc = memoryService(() => Date.now());
    const known = new Set<string>();
    const { device } = await import('./testKit');
    const d = device('d1', svc.transport, { onKnownIds: (ids) => [...ids].forEach((id) => known.add(id)), initial: { todos: [{ id: 'i7', title: 'x' }] } });
    await d.engine.start();
    await d.engine.choose(true);
    d.change((s) => ({ ...s, todos: [] })); // gone without a trash: a deletion sync remembers
    await d.engine.flush();
    expect(known.has('i7')).toBe(true);
    await d.engine.stop();
  });
});

describe('restoring from the trash after sync brought the record back', () => {
  it('leaves one record per id', async () => {
    const todo = { id: 'i1', title: '同一条', priority: 'mid', done: false, activity: [] };
    await useSchedule.hydrate(fakeKv({ events: [], todos: [todo], trash: [{ ...todo, deletedAt: '2027-01-15T00:00:00.000Z' }], slots: [] }));
    const { restoreTodo } = await import('../../planner/store/trash');
    restoreTodo('i1');
    expect(useSchedule.get().todos.filter((t) => t.id === 'i1')).toHaveLength(1);
    expect(useSchedule.get().trash).toEqual([]);
  });
});

// Last in the file: it leaves a slow repository behind the schedule store.
describe('a pulled state handed to the stores', () => {
  it('a pull installs every store at once: a habit ticked and a focus record saved while the schedule saves are kept', async () => {
    await useSchedule.hydrate(fakeKv({ events: [], todos: [], trash: [], slots: [] }));
    await hydrateGoals(fakeKv());
    await hydrateFocus(fakeKv());
    const goals = await import('../../planner/goals');
    const habit = goals.addHabit({ title: '喝水', cadence: { kind: 'daily', n: 1 } } as never);
    await settle();
    // the schedule's save waits on a slow disk
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    const disk = fakeKv();
    const { setScheduleRepo } = await import('../../planner/store/persist');
    setScheduleRepo({ ...disk, setJson: async (k, json) => (await slow, disk.setJson(k, json)) });
    const pulled = { ...getState(), events: [{ id: 'd9:i1', title: '别处建的', startAt: '2027-01-15T09:00:00+08:00' }] };
    const handing = applyState(pulled);
    await settle();
    expect(useSchedule.get().events.map((e) => e.id)).toEqual(['d9:i1']);
    goals.checkIn(habit, Date.now());
    const focus = await import('../../planner/focus');
    const before = get(focus.focusState).records.length;
    focus.useFocus.start({ mode: 'stopwatch' }, Date.now() - 30 * 60_000);
    expect(focus.useFocus.stop(Date.now())).toMatchObject({ recorded: true });
    release();
    await handing;
    expect(get(goals.goalsState).habits.find((h) => h.id === habit)?.checkIns).toHaveLength(1);
    expect(get(focus.focusState).records).toHaveLength(before + 1);
  });
});

describe('quitting while a pulled page is being handed to the stores', () => {
  afterEach(() => resetSyncWiring());

  /** The current engine, pulling one page from another device into stores that take `take` to save it. */
  function engineTaking(take: (s: SyncStateView) => Promise<void>) {
    const kv = fakeKv();
    const svc = memoryService(() => Date.now());
    svc.log.push({ kind: 'todo', itemId: 'x:i1', fields: { title: '远端' }, fieldTs: { title: [1, 'x'] }, seq: 1 });
    let state = emptyState();
    let taking = false;
    const e = createSyncEngine({
      transport: svc.transport,
      kv,
      userKey: 'u1',
      device: 'd1',
      getState: () => state,
      applyState: async (s) => {
        taking = true;
        state = s;
        await take(s);
      },
      subscribe: () => () => {},
      ready: () => true,
      canRun: () => true,
      onStatus: () => {},
    });
    setCurrentEngineForTests(e);
    void e.start();
    return { e, kv, taking: () => taking };
  }

  it('waits for the hand-over and the checkpoint after it', async () => {
    let saved!: () => void;
    const { e, kv, taking } = engineTaking(() => new Promise<void>((r) => (saved = r)));
    await vi.waitFor(() => expect(taking()).toBe(true));
    let quitDone = false;
    const quit = stopSyncForQuit(5000).then(() => (quitDone = true));
    await settle();
    expect(quitDone).toBe(false);
    saved();
    await quit;
    expect(await kv.get(checkpointKey('u1'))).toMatchObject({ cursor: 1, snap: { todo: { 'x:i1': { fields: { title: '远端' } } } } });
    expect(await kv.get(checkpointKey('u1'))).not.toHaveProperty('merging');
    expect(e.status().phase).toBe('off');
  });

  it('waits no longer than its limit; the page then waits in the checkpoint for the next start', async () => {
    const { kv, taking } = engineTaking(() => new Promise<void>(() => {}));
    await vi.waitFor(() => expect(taking()).toBe(true));
    await stopSyncForQuit(50);
    expect(await kv.get(checkpointKey('u1'))).toMatchObject({ cursor: 0, merging: { cursor: 1, items: [{ itemId: 'x:i1' }] } });
  });
});
