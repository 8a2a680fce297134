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

/**
 * The box height each kind of timeline (by its minimum hour height) last had. A view drawn again (a
 * switch back to the week) starts from it, so its first frame already has the fitted height instead
 * of laying every block out once more when the box reports its size.
 */
const lastBoxHeight = new Map<number, number>();

/** Call during component set-up; attach `ref` to the timeline's scrolling box ({@attach fit.ref}). */
export function useFitHourHeight(opts: FitHourHeightOptions) {
  // The box's height as its observer last reported it. It is never read from the box itself: that
  // would lay out the whole timeline in the middle of drawing it, and again once it is drawn.
  let boxH = untrack(() => lastBoxHeight.get(opts.minHourH) ?? 0);
  let hourH = $state(untrack(() => fitHourHeight(boxH, opts.minHourH, opts.hours, opts.reserve) ?? opts.minHourH));

  function measure(): void {
    const next = fitHourHeight(boxH, opts.minHourH, opts.hours, opts.reserve);
    if (next !== null && next !== hourH) hourH = next;
  }

  // After every render that changes the range or the minimum.
  $effect(() => {
    void opts.minHourH;
    void opts.hours;
    void opts.reserve;
    untrack(measure);
  });

  // The observer reports once when it starts and then on every change of the box's size (the
  // window's too), after layout and before the paint.
  const ref: Attachment<HTMLElement> = (el) => {
    const observer = new ResizeObserver(([entry]) => {
      if (!entry) return;
      // The height inside the box's edges, padding included, as its clientHeight would say: the
      // timelines' scrolling boxes have no border and never scroll sideways.
      boxH = entry.borderBoxSize?.[0]?.blockSize ?? entry.contentRect.height;
      // A hidden box reports nothing worth starting the next view from.
      if (boxH > 0) lastBoxHeight.set(untrack(() => opts.minHourH), boxH);
      measure();
    });
    observer.observe(el);
    return () => observer.disconnect();
  };

  return {
    ref,
    get hourH(): number {
      return hourH;
    },
  };
}
