// An hour height that stretches a short range to fill its scrolling box and lets a long one scroll.
import type { Attachment } from 'svelte/attachments';
import { untrack } from 'svelte';
import { fitHourHeight } from './fitHourHeight';

/** Read on every measurement: pass getters for values that change. */
export interface FitHourHeightOptions {
  minHourH: number;
  hours: number;
  /** Pixels of the box not given to hours (a head row, padding). */
  reserve: number;
}

/** Call during component set-up; attach `ref` to the timeline's scrolling box ({@attach fit.ref}). */
export function useFitHourHeight(opts: FitHourHeightOptions) {
  let hourH = $state(untrack(() => opts.minHourH));
  let box: HTMLElement | null = null;

  function measure(): void {
    if (!box) return;
    const next = fitHourHeight(box.clientHeight, opts.minHourH, opts.hours, opts.reserve);
    if (next !== null && next !== hourH) hourH = next;
  }

  // After every render that changes the range or the minimum.
  $effect(() => {
    void opts.minHourH;
    void opts.hours;
    void opts.reserve;
    untrack(measure);
  });
  $effect(() => {
    const onResize = () => measure();
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  });

  const ref: Attachment<HTMLElement> = (el) => {
    box = el;
    const observer = new ResizeObserver(() => measure());
    observer.observe(el);
    untrack(measure);
    return () => {
      observer.disconnect();
      if (box === el) box = null;
    };
  };

  return {
    ref,
    get hourH(): number {
      return hourH;
    },
  };
}
