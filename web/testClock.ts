// Shared set-up of the store tests: a fixed clock at `t0` and a console that records instead of
// printing. `onWarn` receives each test's console.warn spy.
import { afterEach, beforeEach, vi } from 'vitest';

export function fixedClockQuietConsole(t0: number, onWarn?: (spy: ReturnType<typeof vi.spyOn>) => void): void {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(t0);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    onWarn?.(warn);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}
