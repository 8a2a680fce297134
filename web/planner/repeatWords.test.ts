import { describe, expect, it } from 'vitest';
import { parseQuickAdd, parseRepeat, repeatNotKept } from './quickAdd';
import { SERIES_WORDS } from './repeatWords';

// One vocabulary for both readers: what the quick-add parser reads as a rule, the assistant's check
// takes as a repeat asked for; words it cannot hold as a rule still ask for a series.
describe('the repeat words people use', () => {
  it.each<[string, string, number[] | undefined, boolean]>([
    ['天天早上七点跑步', 'daily', undefined, true],
    ['以后每天吃药', 'daily', undefined, true],
    ['每逢周五开会', 'weekly', [5], true],
    ['每个星期一开例会', 'weekly', [1], true],
    ['每个礼拜三打球', 'weekly', [3], true],
    ['每个月1号交房租', 'monthly', undefined, true],
    ['每个工作日打卡', 'weekdays', undefined, true],
    ['每晚九点吃药', 'none', undefined, true],
    ['每隔三天浇水', 'none', undefined, true],
    ['逢周一开例会', 'weekly', [1], true],
    ['逢星期三下午游泳', 'weekly', [3], true],
    ['逢周末去爬山', 'custom', [0, 6], true],
    ['相逢一笑', 'none', undefined, false],
    // 隔天 with a count of times is every other day, which no rule holds; without one it is the next day.
    ['隔天吃一次药', 'none', undefined, true],
    ['隔一天去一趟健身房', 'none', undefined, true],
    ['隔天再去', 'none', undefined, false],
    ['隔天早上去医院复查一次', 'none', undefined, true],
    ['明天天气好就去爬山', 'none', undefined, false],
    ['今天天亮前出发', 'none', undefined, false],
  ])('%s: the parser reads %s, a series is asked: %s', (text, repeat, weekdays, series) => {
    const r = parseRepeat(text);
    expect([r.repeat, r.weekdays]).toEqual([repeat, weekdays]);
    expect(SERIES_WORDS.test(text)).toBe(series);
  });

  it('a quick-add line with 天天 is a daily event at its time, the word out of the title', () => {
    const d = parseQuickAdd('天天早上七点提醒我跑步');
    expect(d).toMatchObject({ kind: 'event', title: '跑步', repeat: 'daily' });
    expect(new Date(d.startAt!).getHours()).toBe(7);
  });

  it.each([
    ['隔天吃一次药', '隔天吃一次药'],
    ['每隔一天浇一次花', '每隔一天浇一次花'],
  ])('%s asks for every other day: nothing repeats, the draft says so and keeps the words', (text, title) => {
    const d = parseQuickAdd(text);
    expect([d.repeat, d.title, repeatNotKept(d)]).toEqual(['none', title, true]);
  });
});
