import { describe, expect, it } from 'vitest';
import { describeEvent, describeTodo } from './describe';
import { dueTimeLabel, durationLabel, eventTimeLabel, leadLabel, relativeDayLabel, repeatLabel, rowTime, shortTime } from './labels';

const Z = 'Asia/Shanghai';
// Saturday 2026-09-05 10:00 in Shanghai.
const NOW = Date.parse('2026-09-05T10:00:00+08:00');

describe('labels', () => {
  it.each([
    ['2026-09-05T15:00:00+08:00', '09-05 15:00'],
    ['2026-09-05T16:00:00Z', '09-06 00:00'],
    ['2026-02-30T10:00:00+08:00', ''],
    [undefined, ''],
  ])('shortTime(%j) = %j', (t, label) => {
    expect(shortTime(t)).toBe(label);
  });

  it('a list row of an all-day item shows the month and day only', () => {
    expect(rowTime('2026-09-05T00:00:00+08:00', true)).toBe('09-05');
  });

  it.each([
    ['2026-09-05T15:00:00+08:00', '2026-09-05T16:30:00+08:00', false, '9月5日 周六 15:00 – 16:30'],
    ['2026-09-05T23:00:00+08:00', '2026-09-06T01:00:00+08:00', false, '9月5日 周六 23:00 – 9月6日 01:00'],
    ['2026-09-05T15:00:00+08:00', undefined, false, '9月5日 周六 15:00'],
    ['2026-09-05T00:00:00+08:00', '2026-09-05T23:59:00+08:00', true, '9月5日 周六'],
    ['2026-09-06T00:00:00+08:00', undefined, false, '9月6日 周日 00:00'],
    [undefined, undefined, false, ''],
  ])('eventTimeLabel(%s, %s, all-day %s) = %j', (s, e, allDay, label) => {
    expect(eventTimeLabel(s, e, Z, allDay)).toBe(label);
  });

  it('labels read in the user’s zone, not the device’s', () => {
    expect(eventTimeLabel('2026-09-05T15:00:00+08:00', undefined, 'Europe/London')).toBe('9月5日 周六 08:00');
  });

  it.each([
    ['2026-09-10T18:00:00+08:00', false, '9月10日 周四 18:00 前'],
    ['2026-09-10T00:00:00+08:00', true, '9月10日 周四 之前'],
  ])('dueTimeLabel(%s, all-day %s) = %j', (due, allDay, label) => {
    expect(dueTimeLabel(due, Z, allDay)).toBe(label);
  });

  it.each([
    ['2026-09-05T23:59:00+08:00', '今天'],
    ['2026-09-06T00:01:00+08:00', '明天'],
    ['2026-09-07T08:00:00+08:00', '后天'],
    ['2026-09-04T23:00:00+08:00', '昨天'],
    ['2026-09-15T08:00:00+08:00', '还有 10 天'],
    ['2026-09-01T08:00:00+08:00', '4 天前'],
  ])('relativeDayLabel(%s) = %j', (t, label) => {
    expect(relativeDayLabel(t, NOW, Z)).toBe(label);
  });

  it.each([
    ['15:00', '15:45', '45 分钟'],
    ['15:00', '16:00', '1 小时'],
    ['15:00', '16:30', '1.5 小时'],
    ['15:00', '16:20', '1.3 小时'],
    ['15:00', '15:00', ''],
    ['15:00', '14:00', ''],
  ])('durationLabel(%s, %s) = %j', (s, e, label) => {
    expect(durationLabel(`2026-09-05T${s}:00+08:00`, `2026-09-05T${e}:00+08:00`)).toBe(label);
  });

  it.each([
    ['custom', { every: 2, unit: 'week', weekdays: [1, 3] }, '每 2 周 · 周一、周三'],
    ['custom', { every: 1, unit: 'week', weekdays: [] }, '每 1 周'],
    ['custom', { every: 3, unit: 'month', weekdays: [] }, '每 3 个月'],
    ['custom', { every: 2, unit: 'week', weekdays: ['1', 9, 0] }, '每 2 周 · 周日'],
    ['custom', { every: '2', unit: 'week' }, '自定义重复'],
    ['custom', { every: 0, unit: 'week' }, '自定义重复'],
    ['custom', { every: 2, unit: 'day' }, '自定义重复'],
    ['custom', null, '自定义重复'],
    ['daily', undefined, '每天'],
    ['weekdays', undefined, '工作日'],
    ['none', undefined, '不重复'],
    ['yearly', undefined, 'yearly'],
    [undefined, undefined, '不重复'],
  ])('repeatLabel(%j, %j) = %j', (repeat, custom, label) => {
    expect(repeatLabel(repeat, custom as never)).toBe(label);
  });

  it.each([
    [0, '准时'],
    [15, '提前 15 分钟'],
    [undefined, ''],
  ])('leadLabel(%j) = %j', (m, label) => {
    expect(leadLabel(m)).toBe(label);
  });
});

describe('describeEvent', () => {
  const ctx = (others?: object[]) => ({ now: NOW, zone: Z, others: others as never });
  const at = (hm: string) => `2026-09-05T${hm}:00+08:00`;
  const mine = { id: 'e1', title: '开会', startAt: at('15:00'), endAt: at('16:00'), remindBeforeMin: 0, repeat: 'none', location: '三楼' };

  it('builds the time, second line, chips and place', () => {
    expect(describeEvent(mine, ctx())).toEqual({
      time: '9月5日 周六 15:00 – 16:00',
      sub: '1 小时 · 今天',
      chips: [
        { icon: 'bell', text: '准时' },
        { icon: 'repeat', text: '不重复' },
      ],
      place: '三楼',
    });
  });

  it('no lead gives no bell chip; an all-day event says 全天 and gets no overlap note', () => {
    const d = describeEvent({ title: '假期', startAt: at('00:00'), allDay: true, repeat: 'daily' }, ctx([]));
    expect(d.chips).toEqual([{ icon: 'repeat', text: '每天' }]);
    expect(d.sub).toBe('全天 · 今天');
    expect(d.notes).toBeUndefined();
  });

  it.each([
    ['an event touching only at the edge is no overlap', [{ id: 'x', title: 'A', startAt: at('16:00'), endAt: at('17:00') }], { tone: 'good', text: '那段时间你没别的安排' }],
    ['the same id and all-day events do not count', [{ id: 'e1', title: '开会', startAt: at('15:00') }, { id: 'y', title: '假', startAt: at('00:00'), allDay: true }], { tone: 'good', text: '那段时间你没别的安排' }],
    ['a missing end counts as one hour', [{ id: 'x', title: 'A', startAt: at('14:30') }], { tone: 'info', text: '那段时间还有「A」' }],
    [
      'more than three are counted',
      ['A', 'B', 'C', 'D'].map((t, i) => ({ id: t, title: t, startAt: at('15:0' + i), endAt: at('15:30') })),
      { tone: 'info', text: '那段时间还有「A」「B」「C」等 4 项' },
    ],
  ])('%s', (_name, others, note) => {
    expect(describeEvent(mine, ctx(others)).notes).toEqual([note]);
  });
});

describe('describeTodo', () => {
  const ctx = (others?: object[]) => ({ now: NOW, zone: Z, others: others as never });

  it('due time, relative day, priority and lead chips, and the day’s count', () => {
    const d = describeTodo({ title: '交报告', dueAt: '2026-09-06T18:00:00+08:00', priority: 'high', remindBeforeMin: 30 }, ctx([
      { startAt: '2026-09-06T09:00:00+08:00' },
      { startAt: '2026-09-06T23:30:00+08:00' },
      { startAt: '2026-09-07T00:30:00+08:00' },
    ]));
    expect(d).toEqual({
      time: '9月6日 周日 18:00 前',
      sub: '明天',
      chips: [
        { icon: 'flag', text: '优先级 高' },
        { icon: 'bell', text: '提前 30 分钟' },
      ],
      notes: [{ tone: 'info', text: '那天还有 2 项安排' }],
    });
  });

  it('without a due time: no second line, no lead chip, no day note', () => {
    expect(describeTodo({ title: '买牛奶', priority: 'low', remindBeforeMin: 10 }, ctx([]))).toEqual({ time: '', chips: [{ icon: 'flag', text: '优先级 低' }] });
    expect(describeTodo({ title: 'x', dueAt: '2026-09-06T18:00:00+08:00' }, ctx([])).notes).toEqual([{ tone: 'good', text: '那天你没别的安排' }]);
  });
});
