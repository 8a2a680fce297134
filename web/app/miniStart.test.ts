import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { CARE_DEFAULTS } from '../planner/reminders/care';
import { QUIET_CARE, at, eventRec, iso, loadKit, settle, shown } from '../planner/reminders/wiringKit';

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// The start steps pull in most of the app: their first load happens here, under its own budget.
beforeAll(async () => {
  await Promise.all([import('./startSteps'), import('./startSequence'), import('../planner/reminders')]);
});

describe('the mini window', () => {
  afterEach(() => {
    location.hash = '';
  });

  it('never starts the engine: its start sequence leaves the store empty with the default care settings', async () => {
    vi.setSystemTime(at('09:00'));
    location.hash = '#/mini';
    const k = await loadKit({
      stored: { care: { ...QUIET_CARE, city: '杭州' }, 'reminders:2026-03-10': [{ id: 'td:t1:2026-03-10', kind: 'todo', title: 't', fireAt: at('09:30'), state: 'pending' }] },
      schedule: { events: [eventRec('e1', iso('10:00'))] },
    });
    const read = vi.spyOn(k.repo, 'get');
    const { startSteps } = await import('./startSteps');
    const { runStartSequence } = await import('./startSequence');
    const steps = startSteps('mini');
    expect(steps.startReminders).toBeUndefined();
    await runStartSequence('mini', { ...steps, setTimer: () => 0 });
    await settle();
    expect(k.R.useReminders.get()).toEqual({ items: [], care: CARE_DEFAULTS, pausedUntil: 0, hydrated: false });
    // Nothing of the reminders was read, listened to or shown.
    expect(read).not.toHaveBeenCalled();
    expect(k.fake.calls.map((c) => c.name)).toEqual([]);
    k.fake.action('td:t1:2026-03-10', 'done');
    expect(k.tracked).toEqual([]);
    expect(shown(k)).toEqual([]);
  });
});
