import { describe, expect, it, vi } from 'vitest';
import { createNativeFocusHooks } from './nativeHooks';
import type { ActiveFocus, FocusRecord } from './model';

const record: FocusRecord = { id: 'f1', startAt: '2026-03-10T01:00:00.000Z', endAt: '2026-03-10T01:25:00.000Z', endedBy: 'done', mode: 'pomodoro', pausedMs: 0 };
const session: ActiveFocus = { startAt: 0, lastTick: 0, mode: 'pomodoro', plannedMs: 1_500_000, byUser: true, pausedAt: null, pausedMs: 0 };

function setup() {
  let answer!: (ok: boolean) => void;
  const port = {
    scheduleFocusToast: vi.fn(() => new Promise<boolean>((r) => (answer = r))),
    cancelFocusToast: vi.fn(async () => {}),
    notifyReminder: vi.fn(async () => {}),
  };
  return { port, hooks: createNativeFocusHooks(port), answer: (ok: boolean) => answer(ok) };
}
const tick = () => new Promise((r) => setTimeout(r, 0));

describe('native focus hooks', () => {
  it('an acceptance that arrives after the cancel does not count', async () => {
    const { port, hooks, answer } = setup();
    hooks.scheduler.scheduleFocusDoneToast(1_500_000);
    hooks.scheduler.cancelFocusDoneToast();
    answer(true);
    await tick();
    await hooks.recordHook(record, session);
    expect(port.notifyReminder).toHaveBeenCalledTimes(1);
  });

  it('a rejected schedule counts as not accepted', async () => {
    const { port, hooks } = setup();
    port.scheduleFocusToast.mockRejectedValueOnce(new Error('no timer thread'));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    hooks.scheduler.scheduleFocusDoneToast(1);
    await tick();
    hooks.scheduler.cancelFocusDoneToast();
    await hooks.recordHook(record, session);
    expect(port.notifyReminder).toHaveBeenCalledTimes(1);
  });

  it('an accepted toast is remembered through the finishing cancel', async () => {
    const { port, hooks, answer } = setup();
    hooks.scheduler.scheduleFocusDoneToast(1);
    answer(true);
    await tick();
    hooks.scheduler.cancelFocusDoneToast();
    await hooks.recordHook(record, session);
    expect(port.cancelFocusToast).toHaveBeenCalledTimes(1);
    expect(port.notifyReminder).not.toHaveBeenCalled();
  });
});
