import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

// The failure bookkeeping, the gate and the toasts are module-wide: each test gets fresh modules.
let m: typeof import('./serialWriter') & typeof import('./writeGate') & typeof import('./writeFailure');
let toastTexts: () => string[];
let errorLog: ReturnType<typeof vi.spyOn>;

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  m = { ...(await import('./serialWriter')), ...(await import('./writeGate')), ...(await import('./writeFailure')) };
  const { toasts } = await import('../toast/toastStore');
  toastTexts = () => get(toasts).map((t) => t.text);
  errorLog = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const settle = (p: Promise<unknown>) =>
  p.then(
    (v) => ({ ok: true, v }),
    (e) => ({ ok: false, e }),
  );

/** A save that logs when it starts and ends, takes `ms`, and fails when `fail` is set. */
function timedSave(log: string[]) {
  return (name: string, ms: number, fail = false) =>
    new Promise<string>((resolve, reject) => {
      log.push(`start ${name}`);
      setTimeout(() => {
        log.push(`end ${name}`);
        if (fail) reject(new Error(`disk full ${name}`));
        else resolve(name);
      }, ms);
    });
}

/** Waits for one task posted now (the fake clock does not drive message tasks). */
const afterTask = () =>
  new Promise<void>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });

describe('SerialWriter keeping only the newest state', () => {
  it('replaces a queued run by a newer one, writing the first and the last only; every caller hears the outcome', async () => {
    const log: string[] = [];
    const w = new m.SerialWriter(timedSave(log), '日程与待办', { latestOnly: true });
    const first = settle(w.run('a', 100));
    await vi.advanceTimersByTimeAsync(0);
    const runs = [first, ...[w.run('b', 5), w.run('c', 5), w.run('d', 5)].map(settle)];
    await vi.runAllTimersAsync();
    expect(log).toEqual(['start a', 'end a', 'start d', 'end d']);
    expect(await Promise.all(runs)).toEqual(['a', 'd', 'd', 'd'].map((v) => ({ ok: true, v })));
  });

  it('starts a save asked for after the frame only once that frame is painted, unless a plain run or a wait for idle comes first', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
    const log: string[] = [];
    const w = new m.SerialWriter(timedSave(log), '日程与待办', { latestOnly: true });
    void w.runAfterFrame('tick', 5);
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual([]);
    // The task after the frame's callback starts it.
    frames.shift()!(0);
    await afterTask();
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['start tick']);
    await vi.advanceTimersByTimeAsync(10);
    void w.runAfterFrame('add', 5);
    const flushed = w.run('flush', 5);
    await vi.advanceTimersByTimeAsync(0);
    expect(log).toEqual(['start tick', 'end tick', 'start flush']);
    await vi.advanceTimersByTimeAsync(5);
    expect(await flushed).toBe('flush');
    void w.runAfterFrame('quit', 5);
    const idle = m.writersIdle();
    await vi.advanceTimersByTimeAsync(0);
    expect(log.at(-1)).toBe('start quit');
    await vi.advanceTimersByTimeAsync(5);
    await idle;
    vi.unstubAllGlobals();
  });

  it('starts a save asked for after the frame when no frame comes', async () => {
    vi.stubGlobal('requestAnimationFrame', () => 0);
    const log: string[] = [];
    const w = new m.SerialWriter(timedSave(log), '日程与待办', { latestOnly: true });
    const saved = w.runAfterFrame('hidden', 5);
    await vi.advanceTimersByTimeAsync(50);
    expect(log).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(await saved).toBe('hidden');
    vi.unstubAllGlobals();
  });

  it('does not let a run asked for while the gate is closed ride on one asked for before', async () => {
    const log: string[] = [];
    const w = new m.SerialWriter(timedSave(log), '日程与待办', { latestOnly: true });
    void w.run('busy', 50);
    await vi.advanceTimersByTimeAsync(0);
    void w.run('before', 5);
    m.pauseWrites();
    void w.run('during', 5);
    await vi.advanceTimersByTimeAsync(100);
    expect(log).toEqual(['start busy', 'end busy', 'start before', 'end before']);
    m.resumeWrites();
    await vi.advanceTimersByTimeAsync(10);
    expect(log.slice(4)).toEqual(['start during', 'end during']);
  });
});

describe('SerialWriter ordering', () => {
  it('runs saves of different durations one after another in call order; a failure blocks nothing', async () => {
    const log: string[] = [];
    const w = new m.SerialWriter(timedSave(log), '日程与待办');
    const runs = [w.run('a', 30), w.run('b', 5, true), w.run('c', 10)].map(settle);
    await vi.runAllTimersAsync();
    expect(log).toEqual(['start a', 'end a', 'start b', 'end b', 'start c', 'end c']);
    const [a, b, c] = await Promise.all(runs);
    expect(a).toEqual({ ok: true, v: 'a' });
    expect(b).toMatchObject({ ok: false, e: { message: 'disk full b' } });
    expect(c).toEqual({ ok: true, v: 'c' });
  });

  it('keeps writers of different stores independent', async () => {
    const log: string[] = [];
    const save = timedSave(log);
    const slow = new m.SerialWriter(save, '对话');
    const fast = new m.SerialWriter(save, '偏好');
    void slow.run('chat', 50);
    void fast.run('prefs', 5);
    await vi.advanceTimersByTimeAsync(10);
    expect(log).toEqual(['start chat', 'start prefs', 'end prefs']);
  });
});

describe('write-failure notice', () => {
  const fail = () => Promise.reject(new Error('SQLITE_FULL'));
  const ok = () => Promise.resolve();

  it('logs every failure and shows one toast per episode across writers', async () => {
    let prefsFails = true;
    let scheduleFails = true;
    const prefs = new m.SerialWriter(() => (prefsFails ? fail() : ok()), '偏好');
    const schedule = new m.SerialWriter(() => (scheduleFails ? fail() : ok()), '日程与待办');

    await settle(prefs.run());
    await settle(schedule.run());
    expect(errorLog.mock.calls.map((c: unknown[]) => c[0])).toEqual(['[write] 偏好 写盘失败', '[write] 日程与待办 写盘失败']);
    expect(errorLog.mock.calls[0][1]).toMatchObject({ message: 'SQLITE_FULL' });
    expect(toastTexts()).toEqual([m.WRITE_FAILURE_TEXT]);
    expect(m.WRITE_FAILURE_TEXT).toBe('存不进去了 —— 刚才的改动没保存上,先看看磁盘是不是满了');

    // One writer recovering while the other still fails keeps the episode open.
    prefsFails = false;
    await prefs.run();
    prefsFails = true;
    await settle(prefs.run());
    expect(toastTexts()).toEqual([m.WRITE_FAILURE_TEXT]);

    // Once every failed writer has succeeded again, the next failure shows the notice again.
    prefsFails = false;
    scheduleFails = false;
    await prefs.run();
    await schedule.run();
    scheduleFails = true;
    await settle(schedule.run());
    expect(toastTexts()).toEqual([m.WRITE_FAILURE_TEXT, m.WRITE_FAILURE_TEXT]);
    expect(errorLog).toHaveBeenCalledTimes(4);
  });

  it('counts a save refused before hydration as a success that clears the label', async () => {
    let hydrated = true;
    let broken = true;
    const goals = new m.SerialWriter(async () => {
      if (!hydrated) return; // the store's guard: nothing written, nothing thrown
      if (broken) throw new Error('io');
    }, '目标');
    await settle(goals.run());
    hydrated = false;
    await goals.run();
    hydrated = true;
    await settle(goals.run());
    expect(toastTexts()).toHaveLength(2);
  });

  it('uses the bell icon', async () => {
    await settle(new m.SerialWriter(fail, '专注').run());
    const { toasts } = await import('../toast/toastStore');
    expect(get(toasts)[0].icon).toBe('bell');
  });
});

describe('write gate', () => {
  it('holds only runs requested after it closed, even when earlier runs have finished', async () => {
    const log: string[] = [];
    const w = new m.SerialWriter(timedSave(log), '记忆');
    const before = w.run('before', 10);
    m.pauseWrites();
    m.pauseWrites();
    const after = w.run('after', 10);
    await vi.advanceTimersByTimeAsync(1000);
    expect(log).toEqual(['start before', 'end before']);
    await expect(before).resolves.toBe('before');

    m.resumeWrites();
    await vi.advanceTimersByTimeAsync(10);
    expect(log).toEqual(['start before', 'end before', 'start after', 'end after']);
    await expect(after).resolves.toBe('after');
  });

  it('releases every writer waiting on it and lets later runs straight through', async () => {
    const log: string[] = [];
    const save = timedSave(log);
    m.pauseWrites();
    void new m.SerialWriter(save, '附件').run('files', 1);
    void new m.SerialWriter(save, '对话').run('chat', 1);
    await vi.advanceTimersByTimeAsync(100);
    expect(log).toEqual([]);
    m.resumeWrites();
    m.resumeWrites();
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toEqual(['start files', 'start chat', 'end files', 'end chat']);
    void new m.SerialWriter(save, '偏好').run('prefs', 1);
    await vi.advanceTimersByTimeAsync(0);
    expect(log.at(-1)).toBe('start prefs');
  });
});
