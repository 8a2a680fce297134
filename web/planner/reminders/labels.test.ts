import { describe, expect, it } from 'vitest';
import type { ReminderItem } from './items';
import { lateLabel, recentDayKeys, waterHours } from './labels';

const T = new Date('2026-03-10T10:00:00+08:00').getTime();
const MIN = 60_000;

describe('lateLabel', () => {
  type Late = Pick<ReminderItem, 'fireAt' | 'firedAt' | 'lateMin' | 'lateReason'>;
  it.each<[string, Late, string | undefined]>([
    ['on time', { fireAt: T, firedAt: T + 30_000 }, undefined],
    ['exactly two minutes is still on time', { fireAt: T, firedAt: T + 2 * MIN }, undefined],
    ['not fired', { fireAt: T }, undefined],
    ['late without a reason', { fireAt: T, firedAt: T + 3 * MIN }, '已过 3 分钟'],
    ['lateMin wins over the times', { fireAt: T, firedAt: T + 3 * MIN, lateMin: 10, lateReason: 'wake' }, '已过 10 分钟 · 电脑刚唤醒'],
    ['hours from 60 minutes on', { fireAt: T, firedAt: T + 60 * MIN, lateMin: 60, lateReason: 'quiet' }, '已过 1 小时 · 勿扰结束后补的'],
    ['hours are floored', { fireAt: T, lateMin: 119, lateReason: 'meeting' }, '已过 1 小时 · 会议结束后补的'],
    ['a reason alone, barely late', { fireAt: T, firedAt: T + 20_000, lateReason: 'paused' }, '补发 · 暂停结束后补的'],
    ['a reason alone, one minute', { fireAt: T, firedAt: T + 80_000, lateReason: 'carried' }, '已过 1 分钟 · 昨天没送到'],
    ['lateMin 0 counts as unset', { fireAt: T, firedAt: T + 10_000, lateMin: 0 }, undefined],
  ])('%s', (_name, item, label) => {
    expect(lateLabel(item)).toBe(label);
  });
});

describe('waterHours', () => {
  it.each([
    [2, [9, 11, 13, 15, 17]],
    [3, [9, 12, 15, 18]],
    [1, [9, 10, 11, 12, 13, 14, 15, 16, 17, 18]],
    [4, [9, 13, 17]],
    [2.4, [9, 11, 13, 15, 17]],
    [0, [9, 10, 11, 12, 13, 14, 15, 16, 17, 18]],
    [Number.NaN, [9, 10, 11, 12, 13, 14, 15, 16, 17, 18]],
    [20, [9]],
  ])('every %s hours', (everyH, hours) => {
    expect(waterHours(everyH)).toEqual(hours);
  });
});

describe('recentDayKeys', () => {
  it('gives today first and the three days before, across a month end', () => {
    const now = new Date('2026-03-02T00:10:00+08:00').getTime();
    expect(recentDayKeys(now)).toEqual(['2026-03-02', '2026-03-01', '2026-02-28', '2026-02-27']);
  });
  it('uses the local day, not the UTC one', () => {
    // 23:30 local is still 15:30 UTC of the same day, 00:30 local is the previous UTC day.
    const now = new Date('2026-03-10T00:30:00+08:00').getTime();
    expect(recentDayKeys(now)[0]).toBe('2026-03-10');
  });
});
