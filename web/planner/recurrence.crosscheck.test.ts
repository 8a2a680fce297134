// Checks our recurrence rules against an independent RFC 5545 implementation
// over two years, for a seeded set of generated rules and both week starts.
import { afterEach, describe, expect, it } from 'vitest';
import { RRule, type Options, type Weekday } from 'rrule';
import { dayjs, setWeekStart } from '../shell/dates';
import { dayKey, occurrenceIndex, occurrencesOn, type EventRecord, type RepeatCustom, type RepeatKind } from './schedule';

function mulberry32(seed: number) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const RR_DAY: Weekday[] = [RRule.SU, RRule.MO, RRule.TU, RRule.WE, RRule.TH, RRule.FR, RRule.SA];
const WINDOW_START = dayjs('2025-06-01');
const WINDOW_DAYS = 730;

interface Case {
  event: EventRecord;
  rule: RRule;
  /** Whether occurrenceIndex should agree with the reference's numbering. */
  indexed: boolean;
}

function generate(seed: number, weekStart: 0 | 1, n: number): Case[] {
  const rand = mulberry32(seed);
  const int = (lo: number, hi: number) => lo + Math.floor(rand() * (hi - lo + 1));
  const pick = <T,>(xs: readonly T[]) => xs[int(0, xs.length - 1)];
  const kinds: RepeatKind[] = ['daily', 'weekdays', 'weekly', 'monthly', 'custom', 'custom', 'custom', 'custom'];
  const cases: Case[] = [];
  for (let i = 0; i < n; i++) {
    // Month-end starts are over-represented: they are where rules differ.
    const start = (rand() < 0.3
      ? dayjs('2025-06-01').add(int(0, 11), 'month').endOf('month').subtract(int(0, 2), 'day')
      : WINDOW_START.add(int(0, 364), 'day')
    ).hour(int(0, 23)).minute(pick([0, 15, 30, 45]));
    const dtstart = new Date(Date.UTC(start.year(), start.month(), start.date(), start.hour(), start.minute()));
    const repeat = pick(kinds);
    const opts: Partial<Options> = { dtstart, wkst: weekStart === 1 ? RRule.MO : RRule.SU };
    let repeatCustom: RepeatCustom | undefined;
    let indexed = true;
    if (repeat === 'daily') opts.freq = RRule.DAILY;
    else if (repeat === 'weekdays') Object.assign(opts, { freq: RRule.WEEKLY, byweekday: RR_DAY.slice(1, 6) });
    else if (repeat === 'weekly') opts.freq = RRule.WEEKLY;
    else if (repeat === 'monthly') {
      opts.freq = RRule.MONTHLY;
      // Our numbering counts calendar months, skipped ones included.
      indexed = start.date() <= 28;
    } else {
      const every = pick([1, 1, 2, 3, 4]);
      const untilKind = pick(['forever', 'date', 'count'] as const);
      const until: RepeatCustom['until'] =
        untilKind === 'count' ? { kind: 'count', count: int(1, 40) }
        : untilKind === 'date' ? { kind: 'date', date: dayKey(start.add(int(0, 500), 'day')) }
        : { kind: 'forever' };
      if (until.kind === 'count') opts.count = until.count;
      if (until.kind === 'date') {
        const u = dayjs(until.date);
        opts.until = new Date(Date.UTC(u.year(), u.month(), u.date(), 23, 59, 59));
      }
      opts.interval = every;
      if (rand() < 0.5) {
        const weekdays = [0, 1, 2, 3, 4, 5, 6].filter(() => rand() < 0.3);
        repeatCustom = { unit: 'week', every, weekdays, until };
        opts.freq = RRule.WEEKLY;
        opts.byweekday = (weekdays.length ? weekdays : [start.day()]).map((d) => RR_DAY[d]);
      } else {
        const monthDay = pick([undefined, -1, 1, 15, 28, 29, 30, 31, int(1, 31)]);
        repeatCustom = { unit: 'month', every, weekdays: [], monthDay, until };
        opts.freq = RRule.MONTHLY;
        opts.bymonthday = [monthDay ?? start.date()];
      }
    }
    const event: EventRecord = {
      id: 'i' + i,
      title: repeat,
      startAt: start.toISOString(),
      endAt: start.add(int(0, 3) * 30, 'minute').toISOString(),
      remindBeforeMin: 15,
      repeat,
      repeatCustom,
      activity: [],
    };
    cases.push({ event, rule: new RRule(opts), indexed });
  }
  return cases;
}

const keyOfUtc = (d: Date) => d.toISOString().slice(0, 10);

afterEach(() => setWeekStart(1));

describe.each([0, 1] as const)('occurrencesOn agrees with rrule (week start %i)', (weekStart) => {
  it('for every day of two years', () => {
    setWeekStart(weekStart);
    const cases = generate(1000 + weekStart, weekStart, 80);
    const windowEnd = new Date(Date.UTC(2027, 4, 31, 23, 59, 59));

    // Expected: day key → ids with their local start "HH:mm", and each occurrence's number.
    const expected = new Map<string, string[]>();
    const numbers = new Map<string, number>();
    for (const { event, rule } of cases) {
      rule.between(rule.options.dtstart, windowEnd, true).forEach((d, i) => {
        const key = keyOfUtc(d);
        const hm = d.toISOString().slice(11, 16);
        expected.set(key, [...(expected.get(key) ?? []), `${event.id}@${hm}`]);
        numbers.set(`${event.id}:${key}`, i + 1);
      });
    }

    const events = cases.map((c) => c.event);
    const indexed = new Set(cases.filter((c) => c.indexed).map((c) => c.event.id));
    const mismatches: string[] = [];
    for (let i = 0; i < WINDOW_DAYS; i++) {
      const day = WINDOW_START.add(i, 'day');
      const key = dayKey(day);
      const got = occurrencesOn(events, day).map((o) => `${o.event.id}@${dayjs(o.startAt).format('HH:mm')}`);
      const want = expected.get(key) ?? [];
      if (got.slice().sort().join() !== want.slice().sort().join()) mismatches.push(`${key}: got ${got} want ${want}`);
      for (const o of occurrencesOn(events, day)) {
        if (!indexed.has(o.event.id)) continue;
        const n = occurrenceIndex(o.event, day);
        if (n !== numbers.get(`${o.event.id}:${key}`)) mismatches.push(`${key}: ${o.event.id} number ${n}`);
      }
    }
    expect(mismatches.slice(0, 10)).toEqual([]);
    // The generated set must actually exercise the rules.
    expect(expected.size).toBeGreaterThan(600);
  });
});
