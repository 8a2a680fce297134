import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dayjs, setWeekStart } from '../shell/dates';
import {
  LEAD_IN,
  REPEAT_WORDS,
  chineseNumeral,
  mergeSpans,
  parseClock,
  parseDay,
  parseQuickAdd,
  parseRepeat,
} from './quickAdd';

// Wednesday 7 January 2026 unless a case says otherwise.
const WED = '2026-01-07T10:00';
const at = (local: string) => vi.setSystemTime(dayjs(local).toDate());
const fmt = (iso?: string) => (iso ? dayjs(iso).format('YYYY-MM-DD HH:mm') : undefined);

beforeEach(() => {
  vi.useFakeTimers();
  at(WED);
});
afterEach(() => vi.useRealTimers());

describe('chineseNumeral', () => {
  it.each([
    ['两', 2], ['十', 10], ['零', NaN], ['一', 1], ['九', 9], ['十五', 15], ['二十', 20], ['二十三', 23],
    ['12', 12], ['007', 7], ['', NaN], ['百', NaN], ['十十', NaN], ['一二', NaN], ['两十', NaN],
  ])('%s → %d', (text, want) => {
    expect(chineseNumeral(text)).toBe(want);
  });
});

describe('word lists', () => {
  it.each([
    ['帮我记一下 明天开会', '明天开会'],
    ['提醒我一下明天开会', '明天开会'],
    ['别忘了交报告', '交报告'],
    ['记得 买菜', '买菜'],
    ['帮我买菜', '帮我买菜'],
    ['明天记得买菜', '明天记得买菜'],
  ])('lead-in of %s leaves %s', (text, want) => {
    expect(text.replace(LEAD_IN, '')).toBe(want);
  });

  it('can be tested repeatedly without carrying state', () => {
    expect([REPEAT_WORDS.test('每天'), REPEAT_WORDS.test('每天'), REPEAT_WORDS.test('明天')]).toEqual([true, true, false]);
  });
});

describe('parseRepeat', () => {
  it.each([
    ['每天跑步', 'daily', ' 跑步', [[0, 2]], undefined],
    ['每日一练', 'daily', ' 一练', [[0, 2]], undefined],
    ['每个工作日站会', 'weekdays', ' 站会', [[0, 5]], undefined],
    ['每礼拜打球', 'weekly', ' 打球', [[0, 3]], undefined],
    ['每个月交房租', 'monthly', ' 交房租', [[0, 3]], undefined],
    ['每月1号', 'monthly', ' 1号', [[0, 2]], undefined],
    ['跑步', 'none', '跑步', [], undefined],
    ['每周一9点例会', 'weekly', ' 9点例会', [[0, 3]], [1]],
    ['每星期日下午打球', 'weekly', ' 下午打球', [[0, 4]], [0]],
    ['每周一三五跑步', 'custom', ' 跑步', [[0, 5]], [1, 3, 5]],
    ['每周三点开会', 'weekly', ' 三点开会', [[0, 2]], undefined],
    ['每周一到周五站会', 'weekdays', ' 站会', [[0, 6]], [1, 2, 3, 4, 5]],
    ['每周一至日跑步', 'daily', ' 跑步', [[0, 5]], [0, 1, 2, 3, 4, 5, 6]],
    ['每周六到周一值班', 'custom', ' 值班', [[0, 6]], [0, 1, 6]],
  ])('%s', (text, repeat, rest, spans, weekdays) => {
    const r = parseRepeat(text);
    expect([r.repeat, r.rest, r.spans, r.weekdays]).toEqual([repeat, rest, spans, weekdays]);
  });

  it('turns several weekdays into a custom weekly rule', () => {
    expect(parseRepeat('每周二、四瑜伽').repeatCustom).toEqual({
      unit: 'week', every: 1, weekdays: [2, 4], until: { kind: 'forever' },
    });
  });
});

describe('parseClock', () => {
  const hm = (t?: { hour: number; minute: number }) => (t ? `${t.hour}:${t.minute}` : undefined);

  it.each([
    ['9点', {}, '9:0', undefined, false],
    ['7点', {}, '19:0', undefined, true],
    ['7点', { bareHourPmMax: 6 }, '7:0', undefined, false],
    ['6点', { bareHourPmMax: 6 }, '18:0', undefined, true],
    ['0点', {}, '0:0', undefined, false],
    ['晚上8点', {}, '20:0', undefined, false],
    ['中午1点', {}, '13:0', undefined, false],
    ['中午12点', {}, '12:0', undefined, false],
    ['早上7点', {}, '7:0', undefined, false],
    ['傍晚6点', {}, '18:0', undefined, false],
    ['夜里10点', {}, '22:0', undefined, false],
    ['3：30', {}, '15:30', undefined, true],
    ['3:30', {}, '15:30', undefined, true],
    ['3.30', {}, '15:30', undefined, true],
    ['3 点 半', {}, '15:30', undefined, true],
    ['3点一刻', {}, '15:15', undefined, true],
    ['3点三刻', {}, '15:45', undefined, true],
    ['下午3点45分', {}, '15:45', undefined, false],
    ['下午三点四十五', {}, '15:45', undefined, false],
    ['下午三点二十分', {}, '15:20', undefined, false],
    ['下午三点五分', {}, '15:5', undefined, false],
    ['下午三点零五', {}, '15:5', undefined, false],
    ['十一点', {}, '11:0', undefined, false],
    ['两点', {}, '14:0', undefined, true],
    ['十二点', {}, '12:0', undefined, false],
    ['25点', {}, undefined, undefined, false],
    ['二十五点', {}, undefined, undefined, false],
    ['1234点', {}, undefined, undefined, false],
    ['10:75', {}, '10:75', undefined, false],
    ['3点到5点', {}, '15:0', '17:0', true],
    ['10点-2点', {}, '10:0', '14:0', false],
    ['上午10点到下午2点', {}, '10:0', '14:0', false],
    ['9点至12点', {}, '9:0', '12:0', false],
    ['3点和5点', {}, '15:0', undefined, true],
    ['7点', { period: '早上' }, '7:0', undefined, false],
    ['7点', { period: '晚上' }, '19:0', undefined, false],
  ])('%s %o → %s–%s, assumed pm %s', (text, options, time, end, pm) => {
    const r = parseClock(text, options);
    expect([hm(r.time), hm(r.end), r.assumedPm]).toEqual([time, end, pm]);
  });

  it.each([
    ['晚上12点 is midnight', '晚上12点', '24:0', undefined],
    ['凌晨12点 is midnight', '凌晨12点', '0:0', undefined],
    ['晚上11点到12点 ends at midnight', '晚上11点到12点', '23:0', '24:0'],
    ['晚上11点到1点 ends past midnight', '晚上11点到1点', '23:0', '1:0'],
    ['22:00-1:00 ends past midnight', '22:00-1:00', '22:0', '1:0'],
    ['a numeral run that is no hour does not hide the next time', '一9点', '9:0', undefined],
    ['a lone digit after 点 starts the next word', '3点一起', '15:0', undefined],
  ])('%s', (_, text, time, end) => {
    const r = parseClock(text);
    expect([hm(r.time), hm(r.end)]).toEqual([time, end]);
  });

  it.each([
    ['下午3点到5点开会', [[0, 7]], '  开会'],
    ['下午 3点开会', [[0, 5]], '   开会'],
    ['下午开会3点', [[0, 2], [4, 6]], ' 开会 '],
    ['3点一起吃饭', [[0, 2]], ' 一起吃饭'],
    ['3点和5点', [[0, 2]], ' 和 '],
    ['开会', [], '开会'],
  ])('%s: spans %j, rest %j', (text, spans, rest) => {
    const r = parseClock(text);
    expect([r.spans, r.rest]).toEqual([spans, rest]);
  });

  it('merges touching, overlapping and space-separated spans', () => {
    expect(mergeSpans('ab  cd x', [[4, 6], [0, 2], [1, 3], [7, 8]])).toEqual([[0, 8]]);
    expect(mergeSpans('ab,cd', [[0, 2], [3, 5]])).toEqual([[0, 2], [3, 5]]);
  });
});

describe('parseDay', () => {
  it.each([
    [WED, '今天', '2026-01-07'],
    [WED, '今晚', '2026-01-07'],
    [WED, '明天', '2026-01-08'],
    [WED, '明早', '2026-01-08'],
    [WED, '明晚', '2026-01-08'],
    [WED, '后天', '2026-01-09'],
    [WED, '大后天', '2026-01-10'],
    [WED, '12月25日', '2026-12-25'],
    [WED, '十二月二十五号', '2026-12-25'],
    [WED, '1月5日', '2027-01-05'],
    [WED, '5号', '2026-02-05'],
    [WED, '7号', '2026-01-07'],
    ['2026-12-26T10:00', '12月25日', '2027-12-25'],
    ['2026-01-06T10:00', '5号', '2026-02-05'],
    ['2026-02-10T10:00', '28号', '2026-02-28'],
    [WED, '周五', '2026-01-09'],
    [WED, '周三', '2026-01-14'],
    // Weeks run from Monday: 下周日 is the Sunday of next week, not this one's.
    [WED, '下周日', '2026-01-18'],
    [WED, '星期天', '2026-01-11'],
    [WED, '礼拜一', '2026-01-12'],
    [WED, '下下周一', '2026-01-19'],
    [WED, '下个星期三', '2026-01-14'],
    [WED, '这周五', '2026-01-09'],
    ['2026-01-09T10:00', '周五', '2026-01-16'],
    // 2月29日 past this year's February, or in a year without one, is the next that has it.
    ['2026-03-10T10:00', '2月29日', '2028-02-29'],
    [WED, '2月29日', '2028-02-29'],
    ['2028-01-10T10:00', '2月29日', '2028-02-29'],
  ])('at %s, %s is %s', (now, text, want) => {
    at(now);
    const r = parseDay(text);
    expect(r.explicit && r.day.format('YYYY-MM-DD HH:mm')).toBe(want + ' 00:00');
  });

  it.each(['13月5日', '32号', '开会', '中秋', '下周'])('%s names no day', (text) => {
    expect(parseDay(text)).toEqual({ explicit: false, rest: text });
  });

  // A date the calendar does not have is never rolled over into the next month.
  it.each([
    [WED, '2月30日'],
    [WED, '4月31日'],
    ['2026-02-10T10:00', '30号'],
    ['2026-04-10T10:00', '31号'],
    // Next month has no 30th: the words are no day rather than 3月2日.
    [WED, '下个月30号'],
  ])('at %s, %s names no day', (now, text) => {
    at(now);
    expect(parseDay(text)).toEqual({ explicit: false, rest: text });
  });

  it.each([
    ['明早', '早上'],
    ['今晚', '晚上'],
    ['明晚', '晚上'],
    ['明天', undefined],
  ])('%s names the period %s', (text, period) => {
    const r = parseDay(text);
    expect(r.explicit && r.period).toBe(period);
  });

  it('reports the span and replaces the word by one space', () => {
    const r = parseDay('记得周五前交');
    expect(r.explicit && [r.span, r.rest]).toEqual([[2, 4], '记得 前交']);
  });
});

describe('parseQuickAdd', () => {
  type Want = {
    kind: 'event' | 'todo';
    title: string;
    at?: string;
    end?: string;
    repeat?: string;
    ambiguous?: string[];
  };
  const check = (text: string, want: Want) => {
    const d = parseQuickAdd(text);
    expect({
      kind: d.kind,
      title: d.title,
      at: fmt(d.kind === 'todo' ? d.dueAt : d.startAt),
      end: fmt(d.endAt),
      repeat: d.repeat,
      ambiguous: d.ambiguous,
    }).toEqual({ ...want, repeat: want.kind === 'event' ? (want.repeat ?? 'none') : undefined });
    if (d.kind === 'event') expect(d.remindBeforeMin).toBe(15);
  };

  it.each<[string, string, Want]>([
    [WED, '明天下午3点到5点开会', { kind: 'event', title: '开会', at: '2026-01-08 15:00', end: '2026-01-08 17:00' }],
    ['2026-01-07T16:00', '3点开会', { kind: 'event', title: '开会', at: '2026-01-08 15:00', ambiguous: ['startAt'] }],
    ['2026-01-07T16:00', '3点到5点开会', { kind: 'event', title: '开会', at: '2026-01-08 15:00', end: '2026-01-08 17:00', ambiguous: ['startAt'] }],
    ['2026-01-07T08:00', '9点开会', { kind: 'event', title: '开会', at: '2026-01-07 09:00' }],
    [WED, '晚上8点看球', { kind: 'event', title: '看球', at: '2026-01-07 20:00' }],
    [WED, '中午1点吃饭', { kind: 'event', title: '吃饭', at: '2026-01-07 13:00' }],
    ['2026-01-07T06:00', '早上7点跑步', { kind: 'event', title: '跑步', at: '2026-01-07 07:00' }],
    [WED, '今晚8点吃饭', { kind: 'event', title: '吃饭', at: '2026-01-07 20:00' }],
    ['2026-01-07T22:00', '今晚吃饭', { kind: 'event', title: '吃饭', at: '2026-01-07 21:00', ambiguous: ['startAt'] }],
    [WED, '今晚7点吃饭', { kind: 'event', title: '吃饭', at: '2026-01-07 19:00' }],
    [WED, '今晚8点到10点看电影', { kind: 'event', title: '看电影', at: '2026-01-07 20:00', end: '2026-01-07 22:00' }],
    [WED, '3：30开会', { kind: 'event', title: '开会', at: '2026-01-07 15:30', ambiguous: ['startAt'] }],
    [WED, '大后天去医院', { kind: 'event', title: '去医院', at: '2026-01-10 10:00', ambiguous: ['startAt'] }],
    [WED, '下下周一 9:30 面试', { kind: 'event', title: '面试', at: '2026-01-19 09:30' }],
    [WED, '帮我记一下 后天 10:15 看牙', { kind: 'event', title: '看牙', at: '2026-01-09 10:15' }],
    [WED, '提醒我一下明天9点半开会', { kind: 'event', title: '开会', at: '2026-01-08 09:30' }],
    [WED, '明天3点一起吃饭', { kind: 'event', title: '一起吃饭', at: '2026-01-08 15:00', ambiguous: ['startAt'] }],
    [WED, '明天下午3点', { kind: 'event', title: '新日程', at: '2026-01-08 15:00' }],
    [WED, '开会,', { kind: 'event', title: '开会', at: '2026-01-07 10:00', ambiguous: ['startAt'] }],
    [WED, '12月25日聚餐', { kind: 'event', title: '聚餐', at: '2026-12-25 10:00', ambiguous: ['startAt'] }],
    [WED, '每天8点记得吃药', { kind: 'event', title: '吃药', at: '2026-01-08 08:00', repeat: 'daily' }],
    [WED, '工作日9点站会', { kind: 'event', title: '站会', at: '2026-01-08 09:00', repeat: 'weekdays' }],
    [WED, '每月15号还信用卡', { kind: 'event', title: '还信用卡', at: '2026-01-15 10:00', repeat: 'monthly', ambiguous: ['startAt'] }],
  ])('at %s: %s', (now, text, want) => {
    at(now);
    check(text, want);
  });

  it.each<[string, string, Want]>([
    [WED, '记得周五前交报告', { kind: 'todo', title: '交报告', at: '2026-01-09 21:00', ambiguous: ['dueAt'] }],
    ['2026-01-09T10:00', '记得周五前交报告', { kind: 'todo', title: '交报告', at: '2026-01-16 21:00', ambiguous: ['dueAt'] }],
    [WED, '记得买牛奶', { kind: 'todo', title: '买牛奶' }],
    [WED, '待办：回复邮件', { kind: 'todo', title: '回复邮件' }],
    [WED, '今晚记得交作业', { kind: 'todo', title: '交作业', at: '2026-01-07 21:00', ambiguous: ['dueAt'] }],
    [WED, '明天10点前交报告', { kind: 'todo', title: '交报告', at: '2026-01-08 10:00' }],
    ['2026-01-07T16:00', '3点前交报告', { kind: 'todo', title: '交报告', at: '2026-01-07 15:00', ambiguous: ['dueAt'] }],
    [WED, '记得', { kind: 'todo', title: '记得' }],
    [WED, '明天3点交报告', { kind: 'event', title: '交报告', at: '2026-01-08 15:00', ambiguous: ['startAt'] }],
  ])('to-do cue at %s: %s', (now, text, want) => {
    at(now);
    check(text, want);
  });

  describe('mended readings', () => {
    it.each<[string, string, string, Want]>([
      ['前 stays inside words', WED, '睡前吃药', { kind: 'event', title: '睡前吃药', at: '2026-01-07 21:00', ambiguous: ['startAt'] }],
      ['前 stays inside words (to-do)', WED, '记得提前准备材料', { kind: 'todo', title: '提前准备材料' }],
      ['明早 is morning', WED, '明早7点跑步', { kind: 'event', title: '跑步', at: '2026-01-08 07:00' }],
      ['晚上12点 is midnight', WED, '今晚12点睡觉', { kind: 'event', title: '睡觉', at: '2026-01-08 00:00' }],
      ['an earlier end is on the next day', WED, '晚上11点到1点值班', { kind: 'event', title: '值班', at: '2026-01-07 23:00', end: '2026-01-08 01:00' }],
      ['weekday after 每周 is the repeat\'s', WED, '每周一9点例会', { kind: 'event', title: '例会', at: '2026-01-12 09:00', repeat: 'weekly' }],
      ['weekday after 每周 today, still ahead', '2026-01-12T08:00', '每周一9点例会', { kind: 'event', title: '例会', at: '2026-01-12 09:00', repeat: 'weekly' }],
      ['weekday after 每周 today, already past', '2026-01-12T10:00', '每周一9点例会', { kind: 'event', title: '例会', at: '2026-01-19 09:00', repeat: 'weekly' }],
      ['a weekday range after 每周', '2026-01-10T10:00', '每周一到周五9点站会', { kind: 'event', title: '站会', at: '2026-01-12 09:00', repeat: 'weekdays' }],
      ['several weekdays after 每周', WED, '每周一三五晚上8点跑步', { kind: 'event', title: '跑步', at: '2026-01-07 20:00', repeat: 'custom' }],
      ['the range connector leaves the title', WED, '明天下午3点到5点开会', { kind: 'event', title: '开会', at: '2026-01-08 15:00', end: '2026-01-08 17:00' }],
    ])('%s', (_, now, text, want) => {
      at(now);
      check(text, want);
    });

    it('keeps the custom rule for several weekdays', () => {
      expect(parseQuickAdd('每周二、四瑜伽').repeatCustom?.weekdays).toEqual([2, 4]);
    });
  });
});

describe('dotted numbers and times from now', () => {
  const hm = (t?: { hour: number; minute: number }) => (t ? `${t.hour}:${t.minute}` : undefined);

  it.each([
    // H.MM is a time; alone or beside a day word only a guess, plainly one after a period word or in a range.
    ['3.30', '15:30', undefined, true],
    ['下午3.30', '15:30', undefined, undefined],
    ['3点-4.30', '15:0', '16:30', undefined],
    ['9.30-10.30', '9:30', '10:30', undefined],
    // Amounts, versions and ordinals are no time.
    ['3.5', undefined, undefined, undefined],
    ['3.50元', undefined, undefined, undefined],
    ['v2.10', undefined, undefined, undefined],
    ['1.2.3', undefined, undefined, undefined],
    ['3点5公里', undefined, undefined, undefined],
    // Beside a plain time, an H.MM is an amount.
    ['买12.50的票 3点', '15:0', undefined, undefined],
  ])('%s → %s–%s, guessed %s', (text, time, end, guessed) => {
    const r = parseClock(text);
    expect([hm(r.time), hm(r.end), r.guessed]).toEqual([time, end, guessed]);
  });

  it('keeps an amount beside a time in the rest', () => {
    expect(parseClock('买12.50的票 3点').rest).toBe('买12.50的票  ');
  });

  it.each([
    ['2026-01-07T10:00', '十分钟后喝水', '2026-01-07 10:10'],
    ['2026-01-07T23:55', '十分钟后喝水', '2026-01-08 00:05'],
    ['2026-01-07T10:00', '半小时后开会', '2026-01-07 10:30'],
    ['2026-01-07T10:20', '两个小时以后出发', '2026-01-07 12:20'],
    ['2026-01-07T10:20', '1.5小时后出发', '2026-01-07 11:50'],
  ])('at %s, %s starts at %s and reminds at that moment', (now, text, start) => {
    at(now);
    const d = parseQuickAdd(text);
    expect([fmt(d.startAt), d.remindBeforeMin, d.ambiguous]).toEqual([start, 0, undefined]);
  });

  it('3点10分钟后 is no span from now', () => {
    expect(parseClock('3点10分钟后').fromNow).toBeUndefined();
  });
});

describe('the weekend with weeks from Sunday', () => {
  afterEach(() => setWeekStart(1));

  it.each([
    ['2026-01-11T10:00', '这周末', '2026-01-17'],
    ['2026-01-10T10:00', '周末', '2026-01-10'],
    ['2026-01-07T10:00', '下周末', '2026-01-17'],
  ])('at %s, %s is %s', (now, text, want) => {
    setWeekStart(0);
    at(now);
    const r = parseDay(text);
    expect(r.explicit && r.day.format('YYYY-MM-DD')).toBe(want);
  });
});
