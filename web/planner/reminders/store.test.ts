import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { WRITE_FAILURE_TEXT } from '../../shell/store/writeFailure';
import { CARE_DEFAULTS, mergeCare } from './care';
import { snoozeConfirmText } from './store';
import { at, eventRec, iso, loadKit, settle, texts, MIN, type WiringKit } from './wiringKit';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(at('09:00'));
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('care settings', () => {
  it('a stored object is merged over the defaults: a missing sitEveryMin reads 90', () => {
    const care = mergeCare({ sit: true, city: '杭州', waterEveryH: 3 });
    expect(care).toEqual({ ...CARE_DEFAULTS, sit: true, city: '杭州', waterEveryH: 3 });
    expect(care.sitEveryMin).toBe(90);
  });

  it.each([null, 'x', [1, 2], 7])('a stored %j that is no object gives the defaults', (stored) => {
    expect(mergeCare(stored)).toEqual(CARE_DEFAULTS);
  });

  it('hydrate reads "care" once and marks the store hydrated; the defaults until then', async () => {
    const k = await loadKit({ stored: { care: { quietStart: '22:00' } } });
    expect(k.R.useReminders.get()).toMatchObject({ care: CARE_DEFAULTS, hydrated: false, items: [], pausedUntil: 0 });
    await k.R.useReminders.hydrate();
    expect(k.R.useReminders.get().care).toEqual({ ...CARE_DEFAULTS, quietStart: '22:00' });
    expect(k.R.useReminders.get().hydrated).toBe(true);
  });

  it('new events take the default lead from the care settings', async () => {
    const k = await loadKit();
    const schedule = await import('../schedule');
    expect(schedule.defaultLeadMinutes()).toBe(15);
    k.R.useReminders.setCare({ defaultRemindMin: 30 });
    expect(schedule.defaultLeadMinutes()).toBe(30);
  });
});

describe('writes of "care", "reminderPause" and the day lists', () => {
  async function slowFirstWrite(k: WiringKit) {
    const set = k.repo.set.bind(k.repo);
    let first = true;
    k.repo.set = async (key, value) => {
      if (first) {
        first = false;
        await new Promise((r) => setTimeout(r, 1000));
      }
      return set(key, value);
    };
  }

  it('go out in call order, each with the value of its moment, even when an earlier one is slow', async () => {
    const k = await loadKit();
    await slowFirstWrite(k);
    k.R.useReminders.setCare({ city: '上海' });
    k.R.useReminders.setCare({ city: '北京' });
    k.R.useReminders.pause(10);
    k.R.useReminders.resume();
    await vi.advanceTimersByTimeAsync(1000);
    expect(k.repo.sets).toEqual(['care', 'care', 'reminderPause', 'reminderPause']);
    expect((k.repo.data.get('care') as { city: string }).city).toBe('北京');
    expect(k.repo.data.get('reminderPause')).toBe(0);
  });

  it('a failed write is reported with the write-failure notice, and the state stays in memory', async () => {
    const k = await loadKit();
    k.repo.failSet = true;
    k.R.useReminders.setCare({ water: false });
    await settle();
    expect(texts(k)).toContain(WRITE_FAILURE_TEXT);
    expect(k.R.useReminders.get().care.water).toBe(false);
    expect(console.error).toHaveBeenCalledWith('[write] 提醒 写盘失败', expect.any(Error));
  });

  it('a later write still goes ahead after a failed one', async () => {
    const k = await loadKit();
    k.repo.failSet = true;
    k.R.useReminders.setCare({ water: false });
    await settle();
    k.repo.failSet = false;
    k.R.useReminders.setCare({ sit: true });
    await settle();
    expect(k.repo.data.get('care')).toMatchObject({ water: false, sit: true });
  });
});

describe('snoozeConfirmText', () => {
  const now = at('09:00');
  it.each([
    [now + 10 * MIN, 10, '好,10 分钟后再提醒你'],
    [now + 10 * MIN + 60_000, 10, '好,10 分钟后再提醒你'],
    [now + 10 * MIN + 60_001, 10, '好,推到 09:11'],
    [at('10:10'), 10, '好,推到 10:10'],
    [now + 30 * MIN - 30_000, 30, '好,30 分钟后再提醒你'],
  ])('until %s after %s minutes: "%s"', (until, minutes, text) => {
    expect(snoozeConfirmText(until, minutes, now)).toBe(text);
  });
});

describe('without a running engine', () => {
  it('the actions change nothing and report nothing', async () => {
    const k = await loadKit({ schedule: { events: [eventRec('e1', iso('10:00'))] } });
    k.R.useReminders.done('ev:e1:2026-03-10');
    expect(k.R.useReminders.snooze('ev:e1:2026-03-10', undefined, true)).toBeNull();
    expect(k.R.useReminders.restore('x')).toBe(false);
    k.R.useReminders.refresh();
    expect(k.R.useReminders.get()).toMatchObject({ items: [], pausedUntil: 0 });
    expect(k.tracked).toEqual([]);
    expect(k.S.useSchedule.get().events[0].doneOn ?? []).toEqual([]);
  });
});
