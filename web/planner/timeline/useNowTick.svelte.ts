// The current time for a component, refreshed coarsely: the timelines only move a line by it.
import type { Dayjs } from 'dayjs';
import { dayjs } from '../../shell/dates';
import { NOW_TICK_MS } from './constants';

/** Call during component set-up; the timer stops with the component. */
export function useNowTick(periodMs: number = NOW_TICK_MS) {
  let now = $state(Date.now());
  $effect(() => {
    const timer = setInterval(() => (now = Date.now()), periodMs);
    // Timers sleep with a hidden page or a suspended machine: catch up as soon as it is seen again.
    const seen = () => {
      if (document.visibilityState === 'visible') now = Date.now();
    };
    document.addEventListener('visibilitychange', seen);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', seen);
    };
  });
  return {
    get now(): Dayjs {
      return dayjs(now);
    },
  };
}
