import { beforeEach, describe, expect, it, vi } from 'vitest';

// The counter is module-wide: every test loads it fresh.
let S: typeof import('./sitting');
const T0 = new Date('2026-03-10T09:00:00+08:00').getTime();
const MIN = 60_000;

beforeEach(async () => {
  vi.resetModules();
  S = await import('./sitting');
});

/** Samples every 30 s from `from` to `to` (both included). */
function sampleThrough(from: number, to: number, active = true) {
  for (let t = from; t <= to; t += 30_000) S.sampleSitting(t, active);
}

describe('sitting counter', () => {
  it('counts focused time in whole minutes', () => {
    sampleThrough(T0, T0 + 90 * MIN);
    expect(S.sittingMinutes()).toBe(90);
    S.sampleSitting(T0 + 90 * MIN + 59_000, true);
    expect(S.sittingMinutes()).toBe(90);
  });

  it.each([
    ['a 6-minute absence restarts the count', 6, 10],
    ['exactly 5 minutes away restarts it too', 5, 10],
    ['a 4-minute absence keeps it', 4, 30],
  ])('%s', (_name, awayMin, expected) => {
    sampleThrough(T0, T0 + 20 * MIN);
    sampleThrough(T0 + 20 * MIN + 30_000, T0 + (20 + awayMin) * MIN, false);
    // Back at the next sample after the absence, then ten more minutes.
    const back = T0 + (20 + awayMin) * MIN + 30_000;
    sampleThrough(back, back + 10 * MIN);
    expect(S.sittingMinutes()).toBe(expected);
  });

  it('adds nothing for a gap over 5 minutes, but keeps what was counted', () => {
    sampleThrough(T0, T0 + 10 * MIN);
    S.sampleSitting(T0 + 16 * MIN, true);
    expect(S.sittingMinutes()).toBe(10);
    S.sampleSitting(T0 + 21 * MIN, true);
    expect(S.sittingMinutes()).toBe(15);
  });

  it('ignores samples that do not move forward', () => {
    S.sampleSitting(T0, true);
    S.sampleSitting(T0, true);
    S.sampleSitting(T0 - MIN, true);
    expect(S.sittingMinutes()).toBe(0);
  });

  it('starts again from 0 when reset', () => {
    sampleThrough(T0, T0 + 30 * MIN);
    S.resetSitting();
    expect(S.sittingMinutes()).toBe(0);
    sampleThrough(T0 + 30 * MIN + 30_000, T0 + 40 * MIN);
    expect(S.sittingMinutes()).toBe(10);
  });

  it('reads the page state when not told', () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    S.sampleSitting(T0);
    S.sampleSitting(T0 + MIN);
    expect(S.sittingMinutes()).toBe(0);
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    S.sampleSitting(T0 + 2 * MIN);
    S.sampleSitting(T0 + 3 * MIN);
    expect(S.sittingMinutes()).toBe(2);
    vi.restoreAllMocks();
  });
});
