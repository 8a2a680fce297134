import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TRACK_QUEUE_KEY } from '../../shell/telemetry/storage';
import { at, lastToast, loadStore, settle, shownToasts, type Kit } from './testKit';
import { FLUSH_NOT_WRITTEN, NOT_HYDRATED_LOG, NOT_OWNER_LOG, READ_FAILED_LOG, READ_FAILED_TOAST, SAVE_FAILED_LOG } from './texts';

const T0 = new Date('2026-03-10T09:00:00+08:00').getTime();
const KEYS = ['events', 'todos', 'trash', 'slots'];
let warn: ReturnType<typeof vi.spyOn>;
let error: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  location.hash = '';
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const todo = (id: string, extra: object = {}) => ({ id, title: id, priority: 'mid', done: false, activity: [], ...extra });

describe('hydrate', () => {
  it('on the first start writes four empty lists, in order, right after reading', async () => {
    const k = await loadStore({}, false);
    await k.S.useSchedule.hydrate(k.repo);
    expect(k.S.useSchedule.get().hydrated).toBe(true);
    await settle();
    expect(k.repo.sets).toEqual(KEYS);
    for (const key of KEYS) expect(k.repo.data.get(key)).toEqual([]);
  });

  it.each([
    ['only events stored', { events: [] }],
    ['only todos stored', { todos: [] }],
  ])('with %s is no first start and writes nothing', async (_, stored) => {
    const k = await loadStore(stored, false);
    await k.S.useSchedule.hydrate(k.repo);
    await settle();
    expect(k.repo.sets).toEqual([]);
  });

  it('reads events with the old defaults, and reads only once', async () => {
    const k = await loadStore({ events: [{ id: 'i1', title: '周会', startAt: at('2026-03-10T10:00:00'), activity: [] }], todos: [] }, false);
    const get = vi.spyOn(k.repo, 'get');
    await Promise.all([k.S.useSchedule.hydrate(k.repo), k.S.useSchedule.hydrate(k.repo)]);
    expect(get.mock.calls.map((c) => c[0])).toEqual(KEYS);
    expect(k.S.useSchedule.get().events[0]).toMatchObject({ remindBeforeMin: 15, repeat: 'none' });
  });

  it('stamps trash entries without a deletion time with the load time and saves them back at once', async () => {
    const k = await loadStore({ events: [], todos: [], trash: [todo('i1'), todo('i2', { deletedAt: at('2026-03-01T08:00:00') })] }, false);
    await k.S.useSchedule.hydrate(k.repo);
    await settle();
    // The stamped trash, and the slots that were never stored.
    expect(k.repo.sets).toEqual(['trash', 'slots']);
    expect((k.repo.data.get('trash') as { deletedAt: string }[]).map((t) => t.deletedAt)).toEqual([new Date(T0).toISOString(), at('2026-03-01T08:00:00')]);
  });

  it('keeps the records it can read: a key that is not a list reads as empty, malformed entries are skipped, both logged', async () => {
    const good = todo('i2');
    const k = await loadStore(
      { events: [{ id: 'i3', title: '周会', startAt: 5 }, { id: 'i4', title: '站会', startAt: at('2026-03-10T10:00:00') }], todos: [good, 'x', { id: 7 }], trash: { id: 'i1' }, slots: 3 },
      false,
    );
    await k.S.useSchedule.hydrate(k.repo);
    const s = k.S.useSchedule.get();
    expect([s.hydrated, s.events.map((e) => e.id), s.todos, s.trash, s.slots]).toEqual([true, ['i4'], [good], [], []]);
    const logged = warn.mock.calls.map((c: unknown[]) => String(c[0]));
    expect(logged).toEqual(
      expect.arrayContaining([
        expect.stringContaining('"events" 里有 1 条形状不对'),
        expect.stringContaining('"todos" 里有 2 条形状不对'),
        expect.stringContaining('"trash" 不是列表'),
        expect.stringContaining('"slots" 不是列表'),
      ]),
    );
  });

  it.each([['the read fails', (k: Kit) => void (k.repo.failGet = true)]])('when %s stays read-only until the next start', async (_, breakIt) => {
    const k = await loadStore({ events: [] }, false);
    breakIt(k);
    const before = JSON.stringify([...k.repo.data]);
    await k.S.useSchedule.hydrate(k.repo);
    expect(error).toHaveBeenCalledWith(READ_FAILED_LOG, expect.any(Error));
    expect(lastToast(k)).toMatchObject({ text: READ_FAILED_TOAST, icon: 'bell', ttl: 60000 });
    expect(k.S.useSchedule.get().hydrated).toBe(false);

    // The store still works in memory, but nothing reaches the disk.
    k.repo.failGet = false;
    k.S.useSchedule.addDraft({ kind: 'todo', title: '买牛奶' });
    expect(k.S.useSchedule.get().todos).toHaveLength(1);
    await settle();
    expect(warn).toHaveBeenCalledWith(NOT_HYDRATED_LOG);
    expect(JSON.stringify([...k.repo.data])).toBe(before);
    await expect(k.S.flushSchedule()).rejects.toThrow(FLUSH_NOT_WRITTEN);

    await vi.advanceTimersByTimeAsync(59_990);
    expect(shownToasts(k).map((t) => t.text)).toContain(READ_FAILED_TOAST);
    await vi.advanceTimersByTimeAsync(10);
    expect(shownToasts(k).map((t) => t.text)).not.toContain(READ_FAILED_TOAST);
  });

  it('hands the mini bar its actions only once the lists are in', async () => {
    const k = await loadStore({}, false);
    const hook = await import('../../platform/scheduleHook');
    expect(hook.scheduleActions()).toBeNull();
    await k.S.useSchedule.hydrate(k.repo);
    const id = hook.scheduleActions()!.addDraft({ kind: 'todo', title: '交报告' });
    expect(k.S.useSchedule.get().todos[0]).toMatchObject({ id, title: '交报告' });
    hook.scheduleActions()!.deleteTodo(id);
    expect(k.S.useSchedule.get().trash[0].id).toBe(id);
  });
});

describe('saving', () => {
  it('writes changes made together in one save, in key order, with the state the last action left', async () => {
    const k = await loadStore();
    const a = k.S.useSchedule.addDraft({ kind: 'todo', title: 'A' });
    k.S.useSchedule.addDraft({ kind: 'event', title: 'B', startAt: at('2026-03-11T10:00:00') });
    await settle();
    expect(k.repo.sets).toEqual(['events', 'todos']);
    expect(k.repo.data.get('todos')).toMatchObject([{ id: a, title: 'A' }]);
    expect(k.repo.data.get('events')).toMatchObject([{ title: 'B' }]);
  });

  const stored = {
    events: [{ id: 'e1', title: '周会', startAt: at('2026-03-11T10:00:00'), endAt: at('2026-03-11T11:00:00'), activity: [] }],
    todos: [todo('t1'), todo('t2')],
    trash: [todo('old', { deletedAt: at('2026-03-01T08:00:00') })],
    slots: [],
  };
  it.each([
    ['ticking a to-do', (k: Kit) => k.S.useSchedule.toggleTodo('t1'), ['todos']],
    ['renaming an event', (k: Kit) => k.S.useSchedule.updateEvent('e1', { title: '例会' }), ['events']],
    ['deleting a to-do', (k: Kit) => k.S.useSchedule.deleteTodo('t2'), ['todos', 'trash']],
    ['planning a slot', (k: Kit) => k.S.useSchedule.addSlot('t1', at('2026-03-10T14:00:00'), at('2026-03-10T15:00:00')), ['slots']],
  ])('%s writes only the lists it changed', async (_, act, keys) => {
    const k = await loadStore(stored);
    act(k);
    await settle();
    expect(k.repo.sets).toEqual(keys);
    // The changed lists are on disk as the action left them; the others as they were.
    const s = k.S.useSchedule.get();
    for (const key of KEYS) expect(k.repo.data.get(key), key).toEqual(keys.includes(key) ? s[key as 'events'] : stored[key as 'events']);
  });

  it('encodes only the records a change replaced, and the disk holds what the screen shows after each change', async () => {
    const many = { ...stored, todos: Array.from({ length: 300 }, (_, i) => todo(`m${i}`, { note: `第${i}条的备注` })) };
    const k = await loadStore(many);
    const steps: Array<(k: Kit) => unknown> = [
      (k) => k.S.useSchedule.toggleTodo('m1'),
      (k) => k.S.useSchedule.toggleTodo('m2'),
      (k) => k.S.useSchedule.updateTodo('m1', { title: '改了名' }),
      (k) => k.S.useSchedule.deleteTodo('m3'),
      (k) => k.S.useSchedule.addDraft({ kind: 'todo', title: '新的' }),
    ];
    const encodes: number[] = [];
    for (const step of steps) {
      const stringify = vi.spyOn(JSON, 'stringify');
      step(k);
      await settle();
      encodes.push(stringify.mock.calls.filter(([v]) => !Array.isArray(v)).length);
      stringify.mockRestore();
      const s = k.S.useSchedule.get();
      for (const key of ['todos', 'trash'] as const) expect(k.repo.data.get(key), key).toEqual(s[key]);
    }
    // The first save after reading encodes every record once; later ones what they replaced.
    expect(encodes[0]).toBeGreaterThanOrEqual(300);
    expect(encodes.slice(1).every((n) => n <= 2), String(encodes)).toBe(true);
  });

  it('a failed write is written again by the next save, though that save changed another list', async () => {
    const k = await loadStore(stored);
    k.repo.failSet = true;
    k.S.useSchedule.toggleTodo('t1');
    await settle();
    k.repo.failSet = false;
    k.S.useSchedule.updateEvent('e1', { title: '例会' });
    await settle();
    expect(k.repo.sets).toEqual(['events', 'todos']);
    expect(k.repo.data.get('todos')).toMatchObject([{ id: 't1', done: true }, { id: 't2', done: false }]);
  });

  it('while a slow write is on its way keeps only the newest change queued, and loses none', async () => {
    const k = await loadStore(stored);
    const written: boolean[][] = [];
    const set = k.repo.set.bind(k.repo);
    k.repo.set = async (key, value) => {
      await new Promise((r) => setTimeout(r, 2_000));
      written.push((value as { done: boolean }[]).map((t) => t.done));
      return set(key, value);
    };
    k.S.useSchedule.toggleTodo('t1');
    await settle();
    // The first tick is being written; the next changes arrive one after another meanwhile.
    k.S.useSchedule.toggleTodo('t2');
    await vi.advanceTimersByTimeAsync(500);
    k.S.useSchedule.addDraft({ kind: 'todo', title: 'C' });
    await vi.advanceTimersByTimeAsync(500);
    k.S.useSchedule.toggleTodo('t1');
    const flushed = k.S.flushSchedule();
    await vi.advanceTimersByTimeAsync(10_000);
    await flushed;
    expect(written).toEqual([
      [true, false],
      [false, false, true],
    ]);
    expect(k.repo.data.get('todos')).toEqual(k.S.useSchedule.get().todos);
  });

  it('a failed write is logged and reported once by the writer; the memory state stays', async () => {
    const k = await loadStore();
    k.repo.failSet = true;
    k.S.useSchedule.addDraft({ kind: 'todo', title: 'A' });
    k.S.useSchedule.addDraft({ kind: 'todo', title: 'B' });
    await settle();
    expect(error).toHaveBeenCalledWith(SAVE_FAILED_LOG, expect.any(Error));
    expect(error).toHaveBeenCalledWith('[write] 日程与待办 写盘失败', expect.any(Error));
    expect(shownToasts(k).filter((t) => t.text.startsWith('存不进去了'))).toHaveLength(1);
    expect(k.S.useSchedule.get().todos.map((t) => t.title)).toEqual(['B', 'A']);
    await expect(k.S.flushSchedule()).rejects.toThrow('disk full');
  });

  it('tells subscribers of every change at once, before any save', async () => {
    const k = await loadStore();
    const seen: number[] = [];
    const stop = k.S.useSchedule.subscribe((s) => seen.push(s.todos.length));
    k.S.useSchedule.addDraft({ kind: 'todo', title: 'A' });
    expect(seen).toEqual([0, 1]);
    expect(k.repo.sets).toEqual([]);
    stop();
  });

  it('flushSchedule resolves once the current state is written', async () => {
    const k = await loadStore();
    const id = k.S.useSchedule.addDraft({ kind: 'todo', title: 'A' });
    await k.S.flushSchedule();
    expect(k.repo.data.get('todos')).toMatchObject([{ id }]);
  });

  it('in the mini window refuses every write with the console error and leaves storage alone', async () => {
    const k = await loadStore({ events: [], todos: [] });
    location.hash = '#/mini';
    k.S.useSchedule.addDraft({ kind: 'todo', title: 'A' });
    await settle();
    expect(error).toHaveBeenCalledWith(NOT_OWNER_LOG);
    expect(k.repo.sets).toEqual([]);
    expect(k.repo.data.get('todos')).toEqual([]);
    await expect(k.S.flushSchedule()).rejects.toThrow(FLUSH_NOT_WRITTEN);
  });

  it('applySync installs the given lists, keeps the others and resolves after the save', async () => {
    const k = await loadStore({ events: [], todos: [todo('i1')], slots: [{ id: 'i9', todoId: 'i1', startAt: at('2026-03-10T10:00:00'), endAt: at('2026-03-10T11:00:00'), by: 'manual' }] });
    await k.S.useSchedule.applySync({ todos: [todo('i2') as never] });
    expect(k.S.useSchedule.get().todos.map((t) => t.id)).toEqual(['i2']);
    expect(k.S.useSchedule.get().slots).toHaveLength(1);
    expect(k.repo.data.get('todos')).toMatchObject([{ id: 'i2' }]);
  });
});

describe('ids', () => {
  const seed = T0 % 100000;
  it('count up from the load time and pass over every id in use', async () => {
    const sub = { id: `i${seed + 2}`, title: 's', done: false };
    const k = await loadStore({
      events: [],
      todos: [todo(`i${seed + 1}`, { subtasks: [sub] })],
      trash: [todo(`i${seed + 3}`, { deletedAt: at('2026-03-01T08:00:00') })],
      slots: [{ id: `i${seed + 4}`, todoId: 'x', startAt: at('2026-03-10T10:00:00'), endAt: at('2026-03-10T11:00:00'), by: 'agent' }],
    });
    expect(k.S.useSchedule.addDraft({ kind: 'todo', title: 'n' })).toBe(`i${seed + 5}`);
    expect(k.S.useSchedule.addSlot('x', at('2026-03-10T12:00:00'), at('2026-03-10T13:00:00'))).toBe(`i${seed + 6}`);
  });
});

describe('telemetry', () => {
  it.each([
    [{ kind: 'todo' as const, title: 't' }, undefined, { kind: 'todo', from: 'ui' }],
    [{ title: 'e' } as never, { kind: 'mini' as const, at: at('2026-03-10T09:00:00') }, { kind: 'event', from: 'mini' }],
  ])('addDraft records schedule_created', async (draft, source, props) => {
    const k = await loadStore();
    k.S.useSchedule.addDraft(draft, source);
    const queue = JSON.parse(localStorage.getItem(TRACK_QUEUE_KEY) ?? '[]');
    expect(queue.at(-1)).toMatchObject({ name: 'schedule_created', props });
  });
});

describe('anchor and view', () => {
  it.each([
    ['month', 1, '2026-04-10'],
    ['week', -1, '2026-03-03'],
    ['list', 2, '2026-03-12'],
  ])('shiftAnchor in %s view moves by its unit, and never saves', async (view, n, expected) => {
    const k = await loadStore();
    expect(k.S.useSchedule.get()).toMatchObject({ anchor: '2026-03-10', view: 'list' });
    k.S.useSchedule.setView(view);
    k.S.useSchedule.shiftAnchor(n);
    expect(k.S.useSchedule.get().anchor).toBe(expected);
    k.S.useSchedule.setAnchor('2026-01-01');
    k.S.useSchedule.shiftAnchor(0);
    expect(k.S.useSchedule.get().anchor).toBe('2026-03-10');
    await settle();
    expect(k.repo.sets).toEqual([]);
  });
});
