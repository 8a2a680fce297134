import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useNowTick } from './useNowTick.svelte';

afterEach(() => {
  vi.useRealTimers();
});

describe('useNowTick', () => {
  it('moves on every 30 s, catches up when the page is seen again, and stops with its owner', () => {
    const t0 = new Date('2026-03-10T10:20:00+08:00').getTime();
    vi.useFakeTimers();
    vi.setSystemTime(t0);
    let tick!: ReturnType<typeof useNowTick>;
    const stop = $effect.root(() => {
      tick = useNowTick();
    });
    flushSync();
    expect(tick.now.valueOf()).toBe(t0);
    vi.advanceTimersByTime(29_999);
    expect(tick.now.valueOf()).toBe(t0);
    vi.advanceTimersByTime(1);
    expect(tick.now.valueOf()).toBe(t0 + 30_000);

    // A suspended machine: the clock jumped while no timer ran.
    vi.setSystemTime(t0 + 3_600_000);
    document.dispatchEvent(new Event('visibilitychange'));
    expect(tick.now.valueOf()).toBe(t0 + 3_600_000);

    stop();
    vi.advanceTimersByTime(120_000);
    expect(tick.now.valueOf()).toBe(t0 + 3_600_000);
    expect(vi.getTimerCount()).toBe(0);
  });
});
