import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextWholeHour } from '../screens/today/todayLayout';
import { at, loadStore } from './testKit';
import { DAY_CHECK_MS } from './view';

// Loaded at 23:58 on Tuesday 10 March; the app keeps running into Wednesday.
const LOADED = Date.parse(at('2026-03-10T23:58:00'));

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(LOADED);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the today screen across a day change', () => {
  it('moves on to the new day past midnight, and a new event is proposed on it', async () => {
    const k = await loadStore();
    const stop = k.S.useSchedule.watchDayChange();
    expect(k.S.useSchedule.get().anchor).toBe('2026-03-10');
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(k.S.useSchedule.get().anchor).toBe('2026-03-11');
    vi.setSystemTime(Date.parse(at('2026-03-11T08:03:00')));
    expect(nextWholeHour(k.S.useSchedule.get().anchor)).toBe(at('2026-03-11T09:00:00'));
    stop();
  });

  it('after sleep, follows as soon as the page is seen again, before any timer', async () => {
    const k = await loadStore();
    const stop = k.S.useSchedule.watchDayChange();
    // Suspended overnight: the clock jumps, no timer has fired yet.
    vi.setSystemTime(Date.parse(at('2026-03-11T08:03:00')));
    document.dispatchEvent(new Event('visibilitychange'));
    expect(k.S.useSchedule.get().anchor).toBe('2026-03-11');
    stop();
  });

  it.each([
    ['a day the user went to stays', '2026-03-05', '2026-03-05'],
    ['today, gone back to by hand, follows', '2026-03-10', '2026-03-11'],
  ])('%s', async (_, shown, want) => {
    const k = await loadStore();
    const stop = k.S.useSchedule.watchDayChange();
    k.S.useSchedule.setAnchor(shown);
    await vi.advanceTimersByTimeAsync(DAY_CHECK_MS * 10);
    expect(k.S.useSchedule.get().anchor).toBe(want);
    stop();
  });

  it('stops watching when told', async () => {
    const k = await loadStore();
    k.S.useSchedule.watchDayChange()();
    await vi.advanceTimersByTimeAsync(DAY_CHECK_MS * 10);
    document.dispatchEvent(new Event('visibilitychange'));
    expect(k.S.useSchedule.get().anchor).toBe('2026-03-10');
  });
});
