import { describe, expect, it, vi } from 'vitest';
import { hydratePrefs } from './prefs/appStore';
import { runStartSequence } from './startSequence';
import { startSteps } from './startSteps';
import { track } from './telemetry';

vi.mock('./telemetry', async (original) => ({ ...(await original<typeof import('./telemetry')>()), track: vi.fn() }));

describe('startSteps', () => {
  it.each(['main', 'mini'] as const)('the %s window hydrates the preferences', (kind) => {
    const steps = startSteps(kind);
    expect(steps.hydratePrefs).toBe(hydratePrefs);
    expect(steps.syncFeature).toBe(true);
    expect(steps.processMemoryMb !== undefined).toBe(kind === 'main');
  });

  it('hands the launch time to telemetry as "perf_launch"', async () => {
    await runStartSequence('main', { ...startSteps('main'), sinceLoad: () => 812.6, setTimer: () => 0 });
    expect(track).toHaveBeenCalledWith('perf_launch', { cold_ms: 813 });
  });
});
