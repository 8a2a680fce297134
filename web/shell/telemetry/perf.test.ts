import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TRACK_QUEUE_KEY } from './storage';
import type { PerfKind } from './perf';

type Perf = typeof import('./perf');
async function fresh(): Promise<Perf> {
  vi.resetModules(); // the monitor starts empty with every page
  return import('./perf');
}

const fill = (p: Perf, kind: PerfKind, values: number[]) => values.forEach((v) => p.recordPerf(kind, v, { report: false }));
const range = (n: number, from = 1) => Array.from({ length: n }, (_, i) => from + i);

beforeEach(() => localStorage.clear());

describe('perfPercentile', () => {
  it.each([
    [range(20), 50, 10],
    [range(20), 90, 18],
    [range(10), 70, 7], // a whole rank stays whole: not pushed to 8 by floating point
    [[5], 90, 5],
    [[30, 10, 20], 0, 10], // rank held at 1
    [[30, 10, 20], 100, 30],
    [[30, 10, 20], 50, 20],
  ])('%j at P%d → %d', async (values, p, want) => {
    const perf = await fresh();
    fill(perf, 'view', values);
    fill(perf, 'todo_toggle', [1000]);
    expect(perf.perfPercentile('view', p)).toBe(want);
  });

  it('gives no value without samples', async () => {
    const perf = await fresh();
    expect(perf.perfPercentile('first_token', 50)).toBeNull();
  });
});

describe('perfUserSummary, the about page\'s words', () => {
  it.each<[string, (p: Perf) => void, string]>([
    ['no samples', () => {}, '切换页面还没量过;勾掉待办还没量过;回复出第一个字还没量过'],
    [
      'one sample of each, dropped ones left out',
      (p) => {
        p.perfMonitor.drop('view');
        fill(p, 'view', [120]);
        fill(p, 'todo_toggle', [4]);
        fill(p, 'first_token', [1340]);
      },
      '切换页面一般 0.12 秒;勾掉待办一般 不到 0.01 秒;回复出第一个字一般 1.3 秒',
    ],
    ['enough for the slow case', (p) => fill(p, 'view', range(25, 100)), '切换页面一般 0.11 秒,慢时 0.12 秒;勾掉待办还没量过;回复出第一个字还没量过'],
  ])('%s', async (_name, setup, want) => {
    const perf = await fresh();
    setup(perf);
    const text = perf.perfUserSummary();
    expect(text).toBe(want);
    // No percentile names, units or sample counts a user would have to look up.
    expect(text).not.toMatch(/P\d|ms|次/);
  });

  it.each([
    [120, '0.12 秒'],
    [1000, '1 秒'],
    [2460, '2.5 秒'],
    [10, '0.01 秒'],
    [9, '不到 0.01 秒'],
  ])('%d ms reads %s', async (ms, want) => {
    const perf = await fresh();
    expect(perf.secondsText(ms)).toBe(want);
  });
});

describe('perfSummary', () => {
  it.each<[string, (p: Perf) => void, string]>([
    ['no samples', () => {}, '切页 还没量到 / 勾待办 还没量到 / 首字 还没量到'],
    [
      'twenty view samples',
      (p) => fill(p, 'view', range(20)),
      '切页 P50 10ms · P90 18ms(20 次) / 勾待办 还没量到 / 首字 还没量到',
    ],
    [
      'fewer than twenty',
      (p) => {
        fill(p, 'todo_toggle', [12.4, 30, 18]);
        fill(p, 'first_token', [800]);
      },
      '切页 还没量到 / 勾待办 P50 18ms(3 次,不足 20 次不出 P90) / 首字 P50 800ms(1 次,不足 20 次不出 P90)',
    ],
    [
      'dropped measurements',
      (p) => {
        p.perfMonitor.drop('view');
        p.perfMonitor.drop('first_token');
        p.perfMonitor.drop('first_token');
        fill(p, 'first_token', range(25, 100));
      },
      '切页 还没量到,另丢弃 1 次(窗口当时没在绘制) / 勾待办 还没量到 / 首字 P50 112ms · P90 122ms(25 次,另丢弃 2 次(窗口当时没在绘制))',
    ],
  ])('%s', async (_name, setup, want) => {
    const perf = await fresh();
    setup(perf);
    expect(perf.perfSummary()).toBe(want);
  });
});

describe('recordPerf', () => {
  it('keeps the last 50 samples of all kinds, rounded, and tracks them unless told not to', async () => {
    const perf = await fresh();
    perf.recordPerf('view', 12.6);
    perf.recordPerf('first_token', 700, { report: false });
    expect(JSON.parse(localStorage.getItem(TRACK_QUEUE_KEY)!)).toEqual([
      { name: 'perf_ui', ts: expect.any(Number), props: { kind: 'view', ms: 13 } },
    ]);
    fill(perf, 'todo_toggle', range(49));
    expect(perf.perfMonitor.samples).toHaveLength(50);
    expect(perf.perfMonitor.samples[0]).toEqual({ kind: 'first_token', ms: 700 });
    expect(perf.perfPercentile('view', 50)).toBeNull();
  });
});

describe('measurePerf', () => {
  let frames: Array<() => void>;
  let hidden: boolean;
  beforeEach(() => {
    frames = [];
    hidden = false;
    vi.stubGlobal('requestAnimationFrame', (cb: () => void) => frames.push(cb));
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => (hidden ? 'hidden' : 'visible'));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });
  const nextFrame = () => frames.shift()!();
  const flipVisibility = () => document.dispatchEvent(new Event('visibilitychange'));

  it('records the time from the start to the second frame', async () => {
    const perf = await fresh();
    const now = vi.spyOn(performance, 'now').mockReturnValue(100);
    perf.measurePerf('view', 40);
    now.mockReturnValue(160);
    nextFrame();
    expect(perf.perfMonitor.samples).toEqual([]);
    now.mockReturnValue(175.4);
    nextFrame();
    expect(perf.perfMonitor.samples).toEqual([{ kind: 'view', ms: 135 }]);
  });

  it.each<[string, () => void, () => void]>([
    ['hidden at the call', () => (hidden = true), () => {}],
    ['hidden at the second frame', () => {}, () => (hidden = true)],
    ['a visibility change in between', () => {}, () => {
      flipVisibility();
      flipVisibility();
    }],
  ])('drops and counts a measurement %s', async (_name, before, between) => {
    const perf = await fresh();
    before();
    perf.measurePerf('view', performance.now());
    nextFrame();
    between();
    nextFrame();
    expect(perf.perfMonitor.samples).toEqual([]);
    expect(perf.perfMonitor.dropped.view).toBe(1);
    expect(perf.perfSummary().split(' / ')[0]).toBe('切页 还没量到,另丢弃 1 次(窗口当时没在绘制)');
  });

  it('does nothing without animation frames', async () => {
    vi.stubGlobal('requestAnimationFrame', undefined);
    const perf = await fresh();
    perf.measurePerf('view');
    expect(perf.perfMonitor.samples).toEqual([]);
    expect(perf.perfMonitor.dropped.view).toBe(0);
  });
});
