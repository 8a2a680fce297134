import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BREAK_MIN, focusState, useFocus } from '../../planner/focus';
import { connectFocusBadge } from '../root/layoutBridge';
import { fakeKv } from '../../shell/store/fakeKv';
import FocusBadge from './FocusBadge.svelte';
import { focusBadgeView } from './focusBadge';
import { appSource, focusSource, type RailFocus } from './sources';

const NOW = 1_750_000_000_000;
const pomodoro = (leftMs: number, paused = false): RailFocus => ({
  active: { plannedMs: 25 * 60_000, paused, elapsedMs: 25 * 60_000 - leftMs },
  breakAt: null,
});
const stopwatch = (elapsedMs: number, paused = false): RailFocus => ({
  active: { plannedMs: null, paused, elapsedMs },
  breakAt: null,
});

describe('focusBadgeView', () => {
  it.each<[string, RailFocus, string, string]>([
    ['pomodoro with 90 s left', pomodoro(90_000), '2分', '专注 · 还剩 1:30'],
    ['paused pomodoro', pomodoro(90_000, true), '暂停中', '专注 · 暂停中 · 还剩 1:30'],
    ['pomodoro past its length', pomodoro(-5_000), '0分', '专注 · 还剩 0:00'],
    ['stopwatch at 59 s', stopwatch(59_000), '1分', '专注 · 已 0:59'],
    ['stopwatch at exactly 2 min', stopwatch(120_000), '2分', '专注 · 已 2:00'],
    ['paused stopwatch', stopwatch(61_500, true), '暂停中', '专注 · 暂停中 · 已 1:01'],
    ['break one minute in', { active: null, breakAt: NOW - 60_000 }, '歇', '休息中 4:00 · 到点这里会告诉你'],
    ['break overrun', { active: null, breakAt: NOW - 400_000 }, '歇', '休息中 0:00 · 到点这里会告诉你'],
  ])('%s', (_name, focus, text, title) => {
    expect(focusBadgeView(focus, NOW)).toMatchObject({ text, title });
  });

  it('shows nothing without a session or a break, and a session wins over a break', () => {
    expect(focusBadgeView({ active: null, breakAt: null }, NOW)).toBeNull();
    expect(focusBadgeView({ ...stopwatch(1000), breakAt: NOW }, NOW)?.phase).toBe('focus');
  });
});

describe('FocusBadge', () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('counts the break down every second and opens the focus view', async () => {
    vi.useFakeTimers({ now: NOW });
    focusSource.set({ active: null, breakAt: NOW - 10_000 });
    render(FocusBadge);
    const badge = screen.getByTestId('focus-badge');
    expect(badge.dataset.phase).toBe('break');
    expect(badge.textContent).toBe('歇');
    expect(badge.title).toBe('休息中 4:50 · 到点这里会告诉你');
    await vi.advanceTimersByTimeAsync(2000);
    expect(badge.title).toBe('休息中 4:48 · 到点这里会告诉你');
    await fireEvent.click(badge);
    expect(get(appSource).view).toBe('focus');
  });

  it('follows the focus store: a real pomodoro counts down, pauses, and gives way to the break', async () => {
    vi.useFakeTimers({ now: NOW });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await useFocus.hydrate(fakeKv());
    const disconnect = connectFocusBadge(focusState);
    try {
      render(FocusBadge);
      expect(screen.queryByTestId('focus-badge')).toBeNull();

      useFocus.start({ mode: 'pomodoro' }, NOW);
      await Promise.resolve();
      const badge = screen.getByTestId('focus-badge');
      expect([badge.textContent, badge.title, badge.dataset.phase]).toEqual(['25分', '专注 · 还剩 25:00', undefined]);

      // The badge moves with the store's tick, not with a clock of its own.
      await vi.advanceTimersByTimeAsync(3000);
      expect([badge.textContent, badge.title]).toEqual(['25分', '专注 · 还剩 25:00']);
      for (let t = NOW; t <= NOW + 23 * 60_000 + 30_000; t += 5_000) useFocus.tick(t, true);
      await Promise.resolve();
      expect([badge.textContent, badge.title]).toEqual(['2分', '专注 · 还剩 1:30']);

      useFocus.pause(NOW + 23 * 60_000 + 30_000);
      await Promise.resolve();
      expect([badge.textContent, badge.title]).toEqual(['暂停中', '专注 · 暂停中 · 还剩 1:30']);
      useFocus.resume(NOW + 24 * 60_000);
      for (let t = NOW + 24 * 60_000; t <= NOW + 25 * 60_000 + 30_000; t += 5_000) useFocus.tick(t, true);
      await Promise.resolve();
      // Done after 25 minutes of focus (30 s paused): the five-minute break runs from 25:30.
      const brk = screen.getByTestId('focus-badge');
      expect([brk.dataset.phase, brk.textContent]).toEqual(['break', '歇']);
      vi.setSystemTime(NOW + 26 * 60_000);
      await vi.advanceTimersByTimeAsync(1000);
      expect(brk.title).toBe('休息中 4:29 · 到点这里会告诉你');

      useFocus.skipBreak();
      useFocus.start({ mode: 'stopwatch' }, NOW + 30 * 60_000);
      useFocus.tick(NOW + 30 * 60_000 + 5_000, true);
      await Promise.resolve();
      expect(screen.getByTestId('focus-badge').title).toBe('专注 · 已 0:05');
      useFocus.stop(NOW + 30 * 60_000 + 5_000);
      await Promise.resolve();
      expect(screen.queryByTestId('focus-badge')).toBeNull();
    } finally {
      disconnect();
      focusSource.set({ active: null, breakAt: null });
    }
  });

  it('counts the break with the focus model\'s break length', () => {
    expect(focusBadgeView({ active: null, breakAt: NOW }, NOW)?.title).toBe(`休息中 ${BREAK_MIN}:00 · 到点这里会告诉你`);
  });
});
