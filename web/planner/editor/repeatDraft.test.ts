import { afterEach, describe, expect, it } from 'vitest';
import { setWeekStart } from '../../shell/dates';
import {
  applyPreset,
  clampCount,
  clampEvery,
  defaultUntilDate,
  monthDayWarning,
  nextTwoDates,
  presetLabels,
  presetOfDraft,
  repeatDraftOf,
  repeatSummary,
  ruleOfDraft,
  summaryLine,
  switchUnit,
  toggleWeekday,
  type RepeatDraft,
} from './repeatDraft';

// Wednesday 6 May 2026, 09:00 local.
const WED = new Date('2026-05-06T09:00:00+08:00').toISOString();
const TODAY = new Date('2026-05-06T08:00:00+08:00');
const FOREVER = { kind: 'forever' } as const;

afterEach(() => setWeekStart(1));

describe('repeatDraftOf', () => {
  const base: RepeatDraft = { off: false, monthly: false, every: 1, weekdays: [3], monthDay: 6, until: FOREVER };
  it.each([
    ['none', undefined, { ...base, off: true }],
    [undefined, undefined, { ...base, off: true }],
    ['daily', undefined, { ...base, weekdays: [0, 1, 2, 3, 4, 5, 6] }],
    ['weekdays', undefined, { ...base, weekdays: [1, 2, 3, 4, 5] }],
    ['weekly', undefined, base],
    ['monthly', undefined, { ...base, monthly: true, weekdays: [] }],
    ['custom', undefined, base],
    ['custom', { unit: 'week', every: 2, weekdays: [], until: { kind: 'count', count: 4 } }, { ...base, every: 2, until: { kind: 'count', count: 4 } }],
    ['custom', { every: 1, weekdays: [1, 5], until: FOREVER }, { ...base, weekdays: [1, 5] }],
    ['custom', { unit: 'month', every: 3, weekdays: [2], monthDay: -1, until: FOREVER }, { ...base, monthly: true, every: 3, weekdays: [], monthDay: -1 }],
    ['custom', { unit: 'month', every: 1, weekdays: [], until: FOREVER }, { ...base, monthly: true, weekdays: [] }],
  ] as const)('%s %j', (repeat, custom, want) => {
    expect(repeatDraftOf(repeat, custom as never, WED)).toEqual(want);
  });
});

describe('preset and rule of a draft', () => {
  const d = (over: Partial<RepeatDraft>): RepeatDraft => ({ ...repeatDraftOf('weekly', undefined, WED), ...over });
  it.each([
    ['off', d({ off: true }), 'none', { repeat: 'none' }],
    ['all seven days → daily', d({ weekdays: [6, 0, 1, 2, 3, 4, 5] }), 'daily', { repeat: 'daily' }],
    ['Monday to Friday', d({ weekdays: [5, 4, 3, 2, 1] }), 'weekdays', { repeat: 'weekdays' }],
    ['the start weekday', d({}), 'weekly', { repeat: 'weekly' }],
    ['Wednesday and Friday', d({ weekdays: [5, 3] }), 'custom', { repeat: 'custom', custom: { unit: 'week', every: 1, weekdays: [3, 5], until: FOREVER } }],
    ['no weekday → the start weekday, so weekly', d({ weekdays: [] }), 'custom', { repeat: 'weekly' }],
    ['no weekday every 2 weeks', d({ weekdays: [], every: 2 }), 'custom', { repeat: 'custom', custom: { unit: 'week', every: 2, weekdays: [3], until: FOREVER } }],
    ['every 2 weeks, all days', d({ every: 2, weekdays: [0, 1, 2, 3, 4, 5, 6] }), 'custom', { repeat: 'custom', custom: { unit: 'week', every: 2, weekdays: [0, 1, 2, 3, 4, 5, 6], until: FOREVER } }],
    ['daily with a count', d({ weekdays: [0, 1, 2, 3, 4, 5, 6], until: { kind: 'count', count: 5 } }), 'custom', { repeat: 'custom', custom: { unit: 'week', every: 1, weekdays: [0, 1, 2, 3, 4, 5, 6], until: { kind: 'count', count: 5 } } }],
    ['month on the start day', d({ monthly: true, weekdays: [], monthDay: 6 }), 'monthly', { repeat: 'monthly' }],
    ['month on the last day', d({ monthly: true, weekdays: [], monthDay: -1 }), 'custom', { repeat: 'custom', custom: { unit: 'month', every: 1, weekdays: [], until: FOREVER, monthDay: -1 } }],
  ])('%s', (_, draft, preset, rule) => {
    expect(presetOfDraft(draft, WED)).toBe(preset);
    expect(ruleOfDraft(draft, WED)).toEqual(rule);
  });

  it('round-trips every preset through the draft', () => {
    for (const repeat of ['none', 'daily', 'weekdays', 'weekly', 'monthly'] as const) {
      expect(ruleOfDraft(repeatDraftOf(repeat, undefined, WED), WED)).toEqual({ repeat });
    }
  });
});

describe('picker controls', () => {
  it('labels the presets from the start', () => {
    expect(presetLabels(WED).map((p) => p.label)).toEqual(['不重复', '每天', '工作日', '每周三', '每月 6', '自定义']);
  });
  it('a preset resets interval and end; 自定义 only clears off', () => {
    const custom: RepeatDraft = { off: true, monthly: false, every: 3, weekdays: [1, 2], monthDay: 6, until: { kind: 'count', count: 4 } };
    expect(applyPreset(custom, 'daily', WED)).toEqual({ ...custom, off: false, every: 1, until: FOREVER, weekdays: [0, 1, 2, 3, 4, 5, 6] });
    expect(applyPreset(custom, 'monthly', WED)).toEqual({ ...custom, off: false, every: 1, until: FOREVER, monthly: true, weekdays: [], monthDay: 6 });
    expect(applyPreset(custom, 'custom', WED)).toEqual({ ...custom, off: false });
    expect(applyPreset(custom, 'none', WED).off).toBe(true);
  });
  it('switching the unit sets or empties the weekdays; toggling a weekday clears off', () => {
    const weeks = repeatDraftOf('weekly', undefined, WED);
    const months = switchUnit(weeks, WED);
    expect(months).toMatchObject({ monthly: true, weekdays: [] });
    expect(switchUnit(months, WED)).toMatchObject({ monthly: false, weekdays: [3] });
    expect(toggleWeekday({ ...weeks, off: true }, 5)).toMatchObject({ off: false, weekdays: [3, 5] });
    expect(toggleWeekday(weeks, 3).weekdays).toEqual([]);
  });
  it.each([
    ['', 1, 1],
    ['abc', 1, 1],
    ['0', 1, 1],
    ['-3', 1, 1],
    ['7', 7, 7],
    ['60', 52, 60],
    ['5000', 52, 999],
  ])('clamps %j', (text, every, count) => {
    expect(clampEvery(text)).toBe(every);
    expect(clampCount(text)).toBe(count);
  });
  it('到某天 starts three months after the start', () => {
    expect(defaultUntilDate(WED)).toBe('2026-08-06');
  });
});

describe('monthDayWarning', () => {
  it.each([
    [31, '2、4、6、9、11 月没有 31 号,那几个月直接跳过,不挪到月底。'],
    [30, '2 月没有 30 号,2 月直接跳过,不挪到月底。'],
    [29, '平年的 2 月没有 29 号,那些年 2 月直接跳过(闰年正常)。'],
    [28, null],
    [1, null],
    [-1, null],
  ])('%i', (day, want) => expect(monthDayWarning(day)).toBe(want));
});

describe('summary and next dates', () => {
  const draft = (repeat: 'weekly' | 'daily' | 'weekdays' | 'monthly' | 'none') => repeatDraftOf(repeat, undefined, WED);
  it.each([
    ['none', '不重复'],
    ['daily', '每天 · 下一次 5月6日 · 之后 5月7日'],
    ['weekdays', '每个工作日(周一至周五) · 下一次 5月6日 · 之后 5月7日'],
    ['weekly', '每周三 · 下一次 5月6日 · 之后 5月13日'],
    ['monthly', '每月 6 号 · 下一次 5月6日 · 之后 6月6日'],
  ] as const)('%s', (repeat, want) => {
    expect(summaryLine(draft(repeat), WED, WED, TODAY)).toBe(want);
  });

  it('a custom rule reads its label and skips months without the day', () => {
    const d: RepeatDraft = { ...draft('monthly'), monthDay: 31 };
    expect(repeatSummary(d, WED, WED)).toBe('每月的 31 号');
    expect(nextTwoDates(d, WED, TODAY)).toEqual(['5月31日', '7月31日']);
  });

  it('shows no next part when nothing occurs within 400 days', () => {
    // Every 52 weeks, counted from a start far in the future.
    const later = new Date('2028-01-05T09:00:00+08:00').toISOString();
    const d: RepeatDraft = { ...repeatDraftOf('weekly', undefined, later), every: 52 };
    expect(nextTwoDates(d, later, TODAY)).toEqual([]);
    expect(summaryLine(d, later, later, TODAY)).toBe('每 52 周的周三');
  });

  it('a count ends the dates', () => {
    const d: RepeatDraft = { ...draft('daily'), until: { kind: 'count', count: 1 } };
    expect(nextTwoDates(d, WED, TODAY)).toEqual(['5月6日']);
  });
});
