import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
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

  it('follows the focus store for a running session', async () => {
    focusSource.set(pomodoro(90_000));
    render(FocusBadge);
    const badge = screen.getByTestId('focus-badge');
    expect([badge.textContent, badge.title, badge.dataset.phase]).toEqual(['2分', '专注 · 还剩 1:30', undefined]);
    focusSource.set(pomodoro(90_000, true));
    await Promise.resolve();
    expect(badge.textContent).toBe('暂停中');
    focusSource.set({ active: null, breakAt: null });
    await Promise.resolve();
    expect(screen.queryByTestId('focus-badge')).toBeNull();
  });
});
