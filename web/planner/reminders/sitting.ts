// How long the user has sat in front of the window: sampled whenever the engine reads the
// clock, counting only time with the page visible and focused.

/** Longest gap between samples that still counts; longer ones are sleep or a throttled timer. */
export const SIT_SAMPLE_MAX_GAP_MS = 5 * 60_000;
/** An absence at least this long starts the count again. */
export const SIT_ABSENCE_RESET_MS = 5 * 60_000;

let counted = 0;
let lastSample: number | null = null;
let awaySince: number | null = null;

function pageActive(): boolean {
  return typeof document !== 'undefined' && document.visibilityState === 'visible' && document.hasFocus();
}

/** One sample at `now`; `active` says whether the page is visible and has the keyboard focus. */
export function sampleSitting(now: number, active: boolean = pageActive()): void {
  const gap = lastSample === null ? 0 : now - lastSample;
  lastSample = now;
  if (!active) {
    if (awaySince === null) awaySince = now;
    return;
  }
  if (awaySince !== null) {
    if (now - awaySince >= SIT_ABSENCE_RESET_MS) counted = 0;
    awaySince = null;
  }
  if (gap > 0 && gap <= SIT_SAMPLE_MAX_GAP_MS) counted += gap;
}

/** Whole minutes of counted sitting. */
export function sittingMinutes(): number {
  return Math.floor(counted / 60_000);
}

/** Starts the count again, after a sitting prompt. */
export function resetSitting(): void {
  counted = 0;
}
