// Planner logic against peer libraries, measured in one run:
//   npx vitest bench web/planner --run
// The summary prints each pair as a ratio ("N times faster than").
import { bench, describe } from 'vitest';
import { RRule, type Options, type Weekday } from 'rrule';
import * as chrono from 'chrono-node';
import { dayjs } from '../shell/dates';
import { dayKey, expandOccurrences, monthGridDays, occurrencesOn, type EventRecord, type RepeatKind } from './schedule';
import { parseQuickAdd } from './quickAdd';

const RR_DAY: Weekday[] = [RRule.SU, RRule.MO, RRule.TU, RRule.WE, RRule.TH, RRule.FR, RRule.SA];

// 5,000 events over a year, one in five repeating.
const events: EventRecord[] = [];
const rules: (RRule | null)[] = [];
const repeats: RepeatKind[] = ['daily', 'weekdays', 'weekly', 'monthly', 'custom'];
for (let i = 0; i < 5000; i++) {
  const start = dayjs('2026-01-01').add((i * 37) % 365, 'day').hour(7 + (i % 14)).minute((i % 4) * 15);
  const repeat: RepeatKind = i % 5 === 0 ? repeats[(i / 5) % 5] : 'none';
  const custom = i % 2 === 0
    ? { unit: 'week' as const, every: 2, weekdays: [1, 3], until: { kind: 'count' as const, count: 30 } }
    : { unit: 'month' as const, every: 1, weekdays: [], monthDay: -1, until: { kind: 'forever' as const } };
  events.push({
    id: 'i' + i, title: 't', startAt: start.toISOString(), endAt: start.add(1, 'hour').toISOString(),
    remindBeforeMin: 15, repeat, repeatCustom: repeat === 'custom' ? custom : undefined, activity: [],
  });
  const dtstart = new Date(Date.UTC(start.year(), start.month(), start.date(), start.hour(), start.minute()));
  const opts: Partial<Options> = { dtstart, wkst: RRule.MO };
  if (repeat === 'none') rules.push(null);
  else {
    if (repeat === 'daily') opts.freq = RRule.DAILY;
    if (repeat === 'weekdays') Object.assign(opts, { freq: RRule.WEEKLY, byweekday: RR_DAY.slice(1, 6) });
    if (repeat === 'weekly') opts.freq = RRule.WEEKLY;
    if (repeat === 'monthly') opts.freq = RRule.MONTHLY;
    if (repeat === 'custom' && custom.unit === 'week') Object.assign(opts, { freq: RRule.WEEKLY, interval: 2, byweekday: [RRule.MO, RRule.WE], count: 30 });
    if (repeat === 'custom' && custom.unit === 'month') Object.assign(opts, { freq: RRule.MONTHLY, bymonthday: [-1] });
    rules.push(new RRule(opts));
  }
}
const grid = monthGridDays(dayjs('2026-06-15'));
const gridFrom = new Date(Date.UTC(grid[0].year(), grid[0].month(), grid[0].date()));
const gridTo = new Date(gridFrom.getTime() + 42 * 86_400_000 - 1);

describe('occurrences for a 42-day month view over 5,000 events', () => {
  bench('occurrencesOn', () => {
    for (const day of grid) occurrencesOn(events, day);
  });

  // The views' range lookup, expanded afresh each time (its cache would otherwise answer at once).
  bench('expandOccurrences', () => {
    const range = expandOccurrences(events, grid[0], 42);
    for (const day of grid) range.on(day);
  });

  bench('rrule', () => {
    const byDay = new Map<string, { id: string; at: number }[]>();
    const put = (key: string, id: string, at: number) => {
      const list = byDay.get(key);
      if (list) list.push({ id, at });
      else byDay.set(key, [{ id, at }]);
    };
    events.forEach((e, i) => {
      const rule = rules[i];
      if (!rule) {
        const t = Date.parse(e.startAt);
        if (t >= grid[0].valueOf() && t < grid[41].add(1, 'day').valueOf()) put(dayKey(t), e.id, t);
        return;
      }
      for (const d of rule.between(gridFrom, gridTo, true)) put(d.toISOString().slice(0, 10), e.id, d.getTime());
    });
    for (const list of byDay.values()) list.sort((a, b) => a.at - b.at);
  });
});

const phrases = [
  '明天下午3点到5点开会', '记得周五前交报告', '每天8点记得吃药', '今晚8点吃饭', '3点开会', '明早7点跑步',
  '下周三上午10点面试', '12月25日聚餐', '5号交房租', '大后天去医院', '晚上11点到1点值班', '每周一9点例会',
  '后天中午12点半和小王吃饭', '下下周一 9:30 评审', '周六晚上七点看电影', '记得买牛奶', '提醒我一下明天9点半开会',
  '十二月二十五号下午两点半拜访客户', '今天下午四点一刻打电话给妈妈', '明天上午九点到十一点培训',
];

describe('parse throughput over everyday phrases', () => {
  bench('parseQuickAdd', () => {
    for (const p of phrases) parseQuickAdd(p);
  });

  bench('chrono-node (zh)', () => {
    const ref = new Date();
    for (const p of phrases) chrono.zh.parse(p, ref);
  });
});
