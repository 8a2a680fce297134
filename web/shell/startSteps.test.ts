import { describe, expect, it, vi } from 'vitest';
import { focusToastScheduler } from '../planner/focus/hooks';
import { weekKeyOf } from '../planner/goals';
import { AppStore, hydratePrefs } from './prefs/appStore';
import { runStartSequence } from './startSequence';
import { rootHooks, startSteps } from './startSteps';
import { track } from './telemetry';

vi.mock('./telemetry', async (original) => ({ ...(await original<typeof import('./telemetry')>()), track: vi.fn() }));

describe('startSteps', () => {
  it.each(['main', 'mini'] as const)('the %s window hydrates the preferences', (kind) => {
    const steps = startSteps(kind);
    expect(steps.hydratePrefs).toBe(hydratePrefs);
    expect(steps.syncFeature).toBe(true);
    expect(steps.processMemoryMb !== undefined).toBe(kind === 'main');
    expect(steps.hydrateGoals !== undefined).toBe(kind === 'main');
    expect(steps.hydrateFocus !== undefined).toBe(kind === 'main');
    expect(rootHooks(kind).focus !== undefined).toBe(kind === 'main');
  });

  it('habit weeks follow the window\'s week start', async () => {
    startSteps('main');
    // Sunday 2026-03-01: a Monday week puts it in the week of 23 February, a Sunday week starts there.
    const sunday = new Date(2026, 2, 1, 12).getTime();
    const mondayWeek = weekKeyOf(sunday);
    AppStore.setPrefs({ weekStart: 0 }).catch(() => {});
    expect(weekKeyOf(sunday)).not.toBe(mondayWeek);
  });

  it('the focus-end toast goes to the platform while the hooks are installed, and not after', () => {
    const port = { scheduleFocusToast: vi.fn(async () => true), cancelFocusToast: vi.fn(async () => {}), notifyReminder: vi.fn(async () => {}) };
    const focus = rootHooks('main').focus!;
    const removeScheduler = focus.setFocusToastScheduler(port) as () => void;
    const removeHook = focus.setFocusRecordHook(port) as () => void;
    focusToastScheduler().scheduleFocusDoneToast(1000);
    expect(port.scheduleFocusToast).toHaveBeenCalledWith({ at: 1000, title: '这一段跑完了', body: '要不要歇一会儿' });
    removeScheduler();
    removeHook();
    focusToastScheduler().scheduleFocusDoneToast(2000);
    expect(port.scheduleFocusToast).toHaveBeenCalledTimes(1);
  });

  it('hands the launch time to telemetry as "perf_launch"', async () => {
    await runStartSequence('main', { ...startSteps('main'), sinceLoad: () => 812.6, setTimer: () => 0 });
    expect(track).toHaveBeenCalledWith('perf_launch', { cold_ms: 813 });
  });
});
