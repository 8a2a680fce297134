import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { pickMenuPosition } from './pickBulk';

fixedClockQuietConsole(Date.parse('2026-05-06T10:00:00+08:00'));

describe('pickMenuPosition', () => {
  it.each([
    ['fits', 100, 100, { left: 100, top: 100 }],
    ['near the right edge', 1200, 100, { left: 1280 - 8 - 168, top: 100 }],
    ['near the bottom', 100, 780, { left: 100, top: 800 - 8 - 120 }],
    ['in the corner', 1279, 799, { left: 1104, top: 672 }],
  ])('%s', (_, x, y, want) => {
    expect(pickMenuPosition(x, y, 168, 120, 1280, 800)).toEqual(want);
  });
});

describe('runBulk', () => {
  async function load() {
    vi.resetModules();
    const toasts = await import('../../shell/toast/toastStore');
    const { runBulk } = await import('./pickBulk');
    return { runBulk, shown: () => get(toasts.toasts) };
  }

  it('says so when nothing was left to act on', async () => {
    const { runBulk, shown } = await load();
    await runBulk('标记', () => 0);
    expect(shown()).toMatchObject([{ text: '没有可标记的 —— 选中的这些已经不在清单里了', icon: 'undo', ttl: 5000 }]);
  });

  it('reports a failure on the console and in a toast', async () => {
    const { runBulk, shown } = await load();
    const err = new Error('disk');
    await runBulk('删', () => Promise.reject(err));
    expect(console.error).toHaveBeenCalledWith('[pick] 批量删失败', err);
    expect(shown()).toMatchObject([{ text: '没删成 —— 出错了,再试一次', icon: 'bell', ttl: 8000 }]);
  });

  it('leaves a done action to its own receipt', async () => {
    const { runBulk, shown } = await load();
    await runBulk('标记', async () => 3);
    expect(shown()).toEqual([]);
  });
});
