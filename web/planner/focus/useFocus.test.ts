import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { fakeKv, type FakeKv } from '../../shell/store/fakeKv';
import { fixedClockQuietConsole } from '../../testClock';

// Store, hooks, id counter and toasts are module-wide: every test loads them fresh.
const T0 = new Date('2026-03-10T09:00:00+08:00').getTime();
const MIN = 60_000;
let F: typeof import('./index');
let toastApi: typeof import('../../shell/toast/toastStore');
let repo: FakeKv;
let warn: ReturnType<typeof vi.spyOn>;

async function load(initial: Record<string, unknown> = {}, hydrate = true) {
  vi.resetModules();
  F = await import('./index');
  toastApi = await import('../../shell/toast/toastStore');
  repo = fakeKv(initial);
  if (hydrate) await F.hydrate(repo);
}
const state = () => get(F.focusState);
const texts = () => get(toastApi.toasts).map((t) => t.text);
const lastToast = () => get(toastApi.toasts).at(-1)!;
const settle = () => vi.advanceTimersByTimeAsync(0);
const iso = (ms: number) => new Date(ms).toISOString();
/** Ticks every second from `from` to `to` (inclusive), as the ticker would. */
function tickThrough(from: number, to: number, visible = true) {
  let out = null;
  for (let t = from; t <= to && !out; t += 1000) out = F.tick(t, visible);
  return out;
}

fixedClockQuietConsole(T0, (spy) => (warn = spy));

describe('a pomodoro', () => {
  it('paused for five minutes finishes done 30 minutes after its start, then breaks for five', async () => {
    await load();
    const scheduler = { scheduleFocusDoneToast: vi.fn(), cancelFocusDoneToast: vi.fn() };
    F.setFocusToastScheduler(scheduler);
    expect(F.start({ mode: 'pomodoro' }, T0)).toBe(true);
    expect(state().active?.plannedMs).toBe(25 * MIN);
    expect(scheduler.scheduleFocusDoneToast).toHaveBeenLastCalledWith(T0 + 25 * MIN);

    expect(tickThrough(T0 + 1000, T0 + 10 * MIN)).toBeNull();
    expect(F.pause(T0 + 10 * MIN)).toBe(true);
    expect(F.pause(T0 + 10 * MIN)).toBe(false);
    expect(tickThrough(T0 + 10 * MIN + 1000, T0 + 15 * MIN)).toBeNull();
    expect(F.resume(T0 + 15 * MIN)).toBe(true);
    expect(scheduler.scheduleFocusDoneToast).toHaveBeenLastCalledWith(T0 + 30 * MIN);

    const result = tickThrough(T0 + 15 * MIN + 1000, T0 + 31 * MIN);
    expect(result).toMatchObject({ recorded: true, record: { endedBy: 'done', mode: 'pomodoro', startAt: iso(T0), endAt: iso(T0 + 30 * MIN), pausedMs: 5 * MIN } });
    expect(state().active).toBeNull();
    expect(state().breakAt).toBe(T0 + 30 * MIN);
    expect(texts()).toContain(F.FOCUS_DONE_TEXT);
    expect(scheduler.cancelFocusDoneToast).toHaveBeenCalledTimes(2);

    expect(F.tick(T0 + 35 * MIN - 1000, true)).toBeNull();
    expect(state().breakAt).not.toBeNull();
    F.tick(T0 + 35 * MIN, true);
    expect(state().breakAt).toBeNull();
    expect(lastToast()).toMatchObject({ text: F.BREAK_OVER_TEXT, icon: 'bell', actions: [{ label: F.NEXT_POMODORO_TEXT }] });
    await settle();
    expect(repo.data.get('focusBreakAt')).toBeNull();
  });

  it('break-over toast starts a 25-minute pomodoro and stays 25 minutes', async () => {
    await load({ focusBreakAt: T0 - 4 * MIN });
    vi.setSystemTime(T0 + MIN);
    F.tick(T0 + MIN, true);
    const toast = lastToast();
    await vi.advanceTimersByTimeAsync(1_500_000 - 1);
    expect(texts()).toContain(F.BREAK_OVER_TEXT);
    toast.actions[0].onAction();
    expect(state().active).toMatchObject({ mode: 'pomodoro', plannedMs: 25 * MIN, byUser: true });
    await vi.advanceTimersByTimeAsync(1);
    expect(texts()).not.toContain(F.BREAK_OVER_TEXT);
  });

  it('starting a session ends a running break', async () => {
    await load({ focusBreakAt: T0 - MIN });
    expect(state().breakAt).toBe(T0 - MIN);
    F.start({ mode: 'stopwatch' }, T0);
    expect(state().breakAt).toBeNull();
    expect(F.start({ mode: 'pomodoro' }, T0)).toBe(false);
  });

  it.each([
    [undefined, 25],
    [0, 25],
    [0.5, 1],
    [50, 50],
  ])('planned minutes %s give a %i-minute pomodoro', async (plannedMin, minutes) => {
    await load();
    F.start({ mode: 'pomodoro', plannedMin }, T0);
    expect(state().active?.plannedMs).toBe(minutes * MIN);
  });
});

describe('finishing', () => {
  it('stopping after 50 seconds records nothing', async () => {
    await load();
    F.start({ mode: 'stopwatch' }, T0);
    expect(F.stop(T0 + 50_000)).toEqual({ recorded: false, text: F.TOO_SHORT_TEXT });
    expect(state().records).toEqual([]);
    expect(lastToast()).toMatchObject({ text: F.TOO_SHORT_TEXT, icon: 'bell', actions: [] });
    await settle();
    expect(repo.data.get('focusActive')).toBeNull();
    expect(repo.data.has('focusRecords')).toBe(false);
    await vi.advanceTimersByTimeAsync(8000);
    expect(texts()).toEqual([]);
  });

  it.each([
    [true, 10_000, null],
    [true, 12_000, 'sleep'],
    [false, 120_000, null],
    [false, 150_000, null],
    [false, 151_000, 'sleep'],
  ])('visible %s, tick gap %i ms: ended by %s', async (visible, gap, endedBy) => {
    await load();
    F.start({ mode: 'stopwatch' }, T0);
    tickThrough(T0 + 1000, T0 + 90_000);
    const result = F.tick(T0 + 90_000 + gap, visible);
    if (endedBy == null) {
      expect(result).toBeNull();
      expect(state().active?.lastTick).toBe(T0 + 90_000 + gap);
    } else {
      expect(result).toMatchObject({ recorded: true, record: { endedBy, endAt: iso(T0 + 90_000) } });
      expect(lastToast().text).toBe(`电脑睡过去了 —— 记到 09:01(最后一次确认你还在的时刻)`);
    }
  });

  it.each([
    ['stop', () => F.stop(T0 + 10 * MIN)],
    ['sleep', () => F.tick(T0 + 10 * MIN, false)],
  ])('a paused session ended by %s is recorded up to the pause', async (_how, end) => {
    await load();
    F.start({ mode: 'stopwatch' }, T0);
    tickThrough(T0 + 1000, T0 + 3 * MIN);
    F.pause(T0 + 3 * MIN);
    tickThrough(T0 + 3 * MIN + 1000, T0 + 5 * MIN);
    expect(end()).toMatchObject({ recorded: true, record: { endAt: iso(T0 + 3 * MIN), pausedMs: 0 } });
  });

  it('a paused session is not taken for sleep while the ticker runs', async () => {
    await load();
    F.start({ mode: 'pomodoro' }, T0);
    tickThrough(T0 + 1000, T0 + MIN);
    F.pause(T0 + MIN);
    expect(tickThrough(T0 + MIN + 1000, T0 + 40 * MIN)).toBeNull();
    expect(state().active?.pausedAt).toBe(T0 + MIN);
  });

  it('the end toast offers 删掉这条, which removes the record with its own undo', async () => {
    await load();
    F.start({ mode: 'stopwatch', todoId: 'i7' }, T0);
    tickThrough(T0 + 1000, T0 + 3 * MIN);
    const { record } = F.stop(T0 + 3 * MIN) as { record: import('./model').FocusRecord };
    expect(record).toMatchObject({ endedBy: 'stopped', todoId: 'i7' });
    const endToast = lastToast();
    expect(endToast).toMatchObject({ text: '你停下的 —— 已经专注的 3 分钟记下了', icon: 'bell' });
    endToast.actions[0].onAction();
    expect(state().records).toEqual([]);
    const removed = lastToast();
    expect(removed).toMatchObject({ text: F.RECORD_REMOVED_TEXT, icon: 'undo', actions: [{ label: '撤销', undo: true }] });
    await removed.actions[0].onAction();
    expect(state().records).toEqual([record]);
    await settle();
    expect(repo.data.get('focusRecords')).toEqual([record]);
  });

  it('the ticker saves the running session at most every 30 seconds', async () => {
    await load();
    F.start({ mode: 'stopwatch' }, T0);
    tickThrough(T0 + 1000, T0 + 65_000);
    await settle();
    expect(repo.sets.filter((k) => k === 'focusActive')).toHaveLength(3);
    expect(repo.data.get('focusActive')).toMatchObject({ lastTick: T0 + 60_000 });
  });

  it('record ids pass over ids already in use', async () => {
    const seed = T0 % 100000;
    const taken = [`f${seed + 1}`, `f${seed + 2}`].map((id) => ({ id, startAt: iso(T0 - 9 * MIN), endAt: iso(T0 - 8 * MIN), endedBy: 'stopped', mode: 'stopwatch', pausedMs: 0 }));
    await load({ focusRecords: taken });
    F.start({ mode: 'stopwatch' }, T0);
    const result = F.stop(T0 + 2 * MIN) as { record: { id: string } };
    expect(result.record.id).toBe(`f${seed + 3}`);
  });
});

describe('abandon', () => {
  it('drops the session; its undo records it as stopped at the abandon', async () => {
    await load();
    F.start({ mode: 'pomodoro' }, T0);
    vi.setSystemTime(T0 + 5 * MIN);
    F.abandon(T0 + 5 * MIN);
    expect(state().active).toBeNull();
    expect(state().records).toEqual([]);
    const toast = lastToast();
    expect(toast).toMatchObject({ text: F.ABANDONED_TEXT, icon: 'undo', actions: [{ label: '撤销', undo: true }] });
    vi.setSystemTime(T0 + 9 * MIN);
    await toast.actions[0].onAction();
    expect(state().records[0]).toMatchObject({ endedBy: 'stopped', startAt: iso(T0), endAt: iso(T0 + 5 * MIN) });
    expect(state().active).toBeNull();
  });

  it('its undo does nothing while another session runs', async () => {
    await load();
    F.start({ mode: 'pomodoro' }, T0);
    F.abandon(T0 + 5 * MIN);
    const toast = lastToast();
    F.start({ mode: 'stopwatch' }, T0 + 6 * MIN);
    await toast.actions[0].onAction();
    expect(state().records).toEqual([]);
    expect(state().active).toMatchObject({ mode: 'stopwatch', startAt: T0 + 6 * MIN });
  });
});

describe('hydrate', () => {
  it('records a stored session as lost at its last tick, minus earlier pauses', async () => {
    const startAt = T0 - 60 * MIN;
    await load({ focusActive: { startAt, lastTick: startAt + 40 * MIN, mode: 'stopwatch', plannedMs: null, byUser: true, pausedMs: 5 * MIN } });
    const [record] = state().records;
    expect(record).toMatchObject({ endedBy: 'lost', startAt: iso(startAt), endAt: iso(startAt + 40 * MIN), pausedMs: 5 * MIN });
    expect(F.focusDurationMs(record)).toBe(35 * MIN);
    expect(state().active).toBeNull();
    expect(lastToast().text).toBe('上次没收尾 —— 只能记到 08:40,那是最后一次心跳');
    await settle();
    expect(repo.data.get('focusActive')).toBeNull();
    expect(repo.data.get('focusRecords')).toEqual([record]);
  });

  it('discards a stored session without lastTick and invents no record', async () => {
    await load({ focusActive: { startAt: T0 - 60 * MIN, mode: 'stopwatch' } });
    await settle();
    expect(warn).toHaveBeenCalledWith('[focus] 上次那段没有 lastTick,不写 lost 记录(不编结束时刻)');
    expect(state().records).toEqual([]);
    expect(repo.data.get('focusActive')).toBeNull();
    expect(texts()).toEqual([]);
  });

  it.each([
    ['a running break is kept', T0 - 2 * MIN, T0 - 2 * MIN, false],
    ['an ended break is dropped and saved', T0 - 6 * MIN, null, true],
    ['a break that is not a number is dropped and saved', 'soon', null, true],
    ['no break stays unsaved', null, null, false],
  ])('%s', async (_name, stored, kept, saved) => {
    await load({ focusBreakAt: stored });
    await settle();
    expect(state().breakAt).toBe(kept);
    expect(repo.sets.includes('focusBreakAt')).toBe(saved);
  });

  it('a failed read leaves the store read-only', async () => {
    await load({ focusRecords: [{ id: 'f1' }] }, false);
    repo.failGet = true;
    await F.hydrate(repo);
    expect(console.error).toHaveBeenCalledWith('[focus] 读取失败,本次进入只读', expect.any(Error));
    expect(state().hydrated).toBe(false);
    repo.failGet = false;
    await F.hydrate(repo);
    expect(state().hydrated).toBe(false);
    F.start({ mode: 'stopwatch' }, T0);
    await F.flushFocus();
    expect(warn).toHaveBeenCalledWith('[focus] 还没读完就想写,已拦下');
    expect(repo.sets).toEqual([]);
  });

  it('a failed write is logged and fails the flush; the state stays', async () => {
    await load();
    F.start({ mode: 'stopwatch', todoId: 'i1' }, T0);
    repo.failSet = true;
    await expect(F.flushFocus()).rejects.toThrow('disk full');
    expect(console.error).toHaveBeenCalledWith('[focus] 保存失败', expect.any(Error));
    expect(state().active?.todoId).toBe('i1');
  });
});

describe('linkTodo and applySync', () => {
  it('links and unlinks the running session and saves it', async () => {
    await load();
    expect(F.linkTodo('i1')).toBe(false);
    F.start({ mode: 'stopwatch' }, T0);
    expect(F.linkTodo('i2')).toBe(true);
    await settle();
    expect(repo.data.get('focusActive')).toMatchObject({ todoId: 'i2' });
    F.linkTodo();
    await settle();
    expect(repo.data.get('focusActive')).not.toHaveProperty('todoId');
  });

  it('applySync replaces the list and saves only it', async () => {
    await load();
    const records = [{ id: 'f9', startAt: iso(T0 - 5 * MIN), endAt: iso(T0), endedBy: 'done', mode: 'pomodoro', pausedMs: 0 }] as const;
    await F.applySync([...records]);
    expect(state().records).toEqual(records);
    expect(repo.sets).toEqual(['focusRecords']);
  });
});

describe('native hooks', () => {
  function port(accept: boolean) {
    return {
      scheduleFocusToast: vi.fn(async () => accept),
      cancelFocusToast: vi.fn(async () => {}),
      notifyReminder: vi.fn(async () => {}),
    };
  }

  it.each([
    [true, 0],
    [false, 1],
  ])('native toast accepted %s: the record hook announces %i time(s)', async (accept, notes) => {
    await load();
    const p = port(accept);
    F.installNativeFocusHooks(p);
    F.start({ mode: 'pomodoro', plannedMin: 1 }, T0);
    expect(p.scheduleFocusToast).toHaveBeenCalledWith({ at: T0 + MIN, title: F.FOCUS_DONE_TEXT, body: '要不要歇一会儿' });
    await settle();
    const result = tickThrough(T0 + 1000, T0 + MIN) as { record: { id: string } };
    expect(p.cancelFocusToast).toHaveBeenCalled();
    await settle();
    expect(p.notifyReminder).toHaveBeenCalledTimes(notes);
    if (notes) {
      expect(p.notifyReminder).toHaveBeenCalledWith({ id: `focus:${result.record.id}`, kind: 'focus', title: F.FOCUS_DONE_TEXT, body: '要不要歇一会儿', intrusive: false });
    }
  });

  it('a refused reschedule after a pause makes the hook announce', async () => {
    await load();
    const p = port(true);
    F.installNativeFocusHooks(p);
    F.start({ mode: 'pomodoro', plannedMin: 2 }, T0);
    await settle();
    F.pause(T0 + 30_000);
    p.scheduleFocusToast.mockResolvedValue(false);
    F.resume(T0 + 40_000);
    await settle();
    tickThrough(T0 + 41_000, T0 + 3 * MIN);
    await settle();
    expect(p.notifyReminder).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a stopwatch stopped by the user', () => { F.start({ mode: 'stopwatch' }, T0); F.stop(T0 + 2 * MIN); }],
    ['a pomodoro not started by a person', () => { F.start({ mode: 'pomodoro', plannedMin: 1, byUser: false }, T0); tickThrough(T0 + 1000, T0 + MIN); }],
  ])('%s is not announced', async (_name, run) => {
    await load();
    const p = port(false);
    F.installNativeFocusHooks(p);
    run();
    await settle();
    expect(p.notifyReminder).not.toHaveBeenCalled();
  });
});

describe('the ticker', () => {
  afterEach(() => {
    delete (document as { visibilityState?: string }).visibilityState;
  });

  it('drives a pomodoro to its end and stops when asked', async () => {
    await load();
    const stopTicker = F.startFocusTicker();
    F.start({ mode: 'pomodoro', plannedMin: 1 });
    vi.advanceTimersByTime(MIN);
    expect(state().records[0]).toMatchObject({ endedBy: 'done', endAt: iso(T0 + MIN) });
    stopTicker();
    F.start({ mode: 'stopwatch' });
    vi.advanceTimersByTime(5000);
    expect(state().active?.lastTick).toBe(T0 + MIN);
  });

  it.each([
    ['visible', 20_000, 'sleep'],
    ['hidden', 20_000, null],
    ['hidden', 151_000, 'sleep'],
  ])('a second call replaces the first; page %s, period %i: %s', async (visibility, period, endedBy) => {
    Object.defineProperty(document, 'visibilityState', { value: visibility, configurable: true });
    await load();
    F.startFocusTicker();
    F.start({ mode: 'stopwatch' });
    vi.advanceTimersByTime(90_000);
    F.startFocusTicker(period);
    vi.advanceTimersByTime(period);
    expect(state().records[0]?.endedBy ?? null).toBe(endedBy);
    if (endedBy) expect(state().records[0].endAt).toBe(iso(T0 + 90_000));
  });
});
