import { afterEach, describe, expect, it } from 'vitest';
import { dayjs, setWeekStart } from '../shell/dates';
import {
  dayKey,
  expandOccurrences,
  occurrencesInRange,
  occurrencesOn,
  type EventRecord,
  type RepeatCustom,
  type RepeatKind,
} from './schedule';

// A small seeded generator, so a failing schedule can be replayed.
function rng(seed: number) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 4294967296;
  };
}

const KINDS: (RepeatKind | 'yearly' | undefined)[] = ['none', 'daily', 'weekdays', 'weekly', 'monthly', 'custom', undefined, 'yearly'];

function randomSchedule(seed: number, n: number): EventRecord[] {
  const r = rng(seed);
  const pick = <T,>(xs: readonly T[]) => xs[Math.floor(r() * xs.length)];
  const events: EventRecord[] = [];
  for (let i = 0; i < n; i++) {
    const start = dayjs('2025-11-01')
      .add(Math.floor(r() * 240), 'day')
      .hour(Math.floor(r() * 24))
      .minute(Math.floor(r() * 60))
      .second(Math.floor(r() * 60));
    const repeat = pick(KINDS) as RepeatKind;
    let repeatCustom: RepeatCustom | undefined;
    if (repeat === 'custom' && r() > 0.05) {
      const until = pick([
        { kind: 'forever' as const },
        { kind: 'date' as const, date: dayKey(start.add(Math.floor(r() * 120), 'day')) },
        { kind: 'count' as const, count: 1 + Math.floor(r() * 12) },
      ]);
      repeatCustom =
        r() < 0.5
          ? { unit: r() < 0.9 ? 'week' : undefined, every: pick([1, 1, 2, 3, 0]), weekdays: r() < 0.2 ? [] : [0, 1, 2, 3, 4, 5, 6].filter(() => r() < 0.35), until }
          : { unit: 'month', every: pick([1, 2, 3]), weekdays: [], monthDay: pick([undefined, -1, 1, 15, 29, 30, 31]), until };
    }
    const endKind = r();
    const endAt =
      endKind < 0.2 ? undefined : endKind < 0.25 ? start.toISOString() : start.add(15 + Math.floor(r() * 600), 'minute').toISOString();
    const skippedOn = r() < 0.3 ? [dayKey(start.add(Math.floor(r() * 60), 'day')), dayKey(start.add(7, 'day'))] : undefined;
    events.push({
      id: 'i' + i,
      title: 't' + i,
      // A few broken starts must be left out the same way.
      startAt: r() < 0.02 ? 'not a time' : start.toISOString(),
      endAt,
      remindBeforeMin: 15,
      repeat,
      repeatCustom,
      skippedOn,
      activity: [],
    });
  }
  return events;
}

const shape = (list: ReturnType<typeof occurrencesOn>) => list.map((o) => [o.event.id, o.startAt, o.endAt ?? null]);

afterEach(() => setWeekStart(1));

describe.each([1, 0] as const)('the range lookup equals occurrencesOn day by day (week start %i)', (weekStart) => {
  it.each([11, 42, 20260615, 7])('randomized schedule, seed %i', (seed) => {
    setWeekStart(weekStart);
    const events = randomSchedule(seed, 400);
    const r = rng(seed + 1);
    for (let trial = 0; trial < 6; trial++) {
      const from = dayjs('2025-10-20').add(Math.floor(r() * 260), 'day');
      const days = [1, 7, 42, 90][trial % 4];
      const range = expandOccurrences(events, from, days);
      expect(range.from).toBe(dayKey(from));
      for (let i = 0; i < days; i++) {
        const day = from.add(i, 'day');
        expect(shape(range.on(day)), `${dayKey(day)} in ${range.from}+${days}`).toEqual(shape(occurrencesOn(events, day)));
      }
    }
  });
});

// Days whose clock moves take the long way; a zone with daylight saving shows both of its changes.
describe('the range lookup across daylight-saving changes', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  it.each(['Europe/Berlin', 'America/New_York'])('%s', (tz) => {
    process.env.TZ = tz;
    const events = randomSchedule(99, 400);
    for (const from of [dayjs('2026-03-01'), dayjs('2025-10-20')]) {
      const range = expandOccurrences(events, from, 42);
      for (let i = 0; i < 42; i++) {
        const day = from.add(i, 'day');
        expect(shape(range.on(day)), `${dayKey(day)} in ${tz}`).toEqual(shape(occurrencesOn(events, day)));
      }
    }
  });
});

describe('occurrencesInRange', () => {
  const events = randomSchedule(5, 60);

  it('reuses one expansion until the events list changes', () => {
    const a = occurrencesInRange(events, '2026-03-01', 42);
    expect(occurrencesInRange(events, dayjs('2026-03-01T15:00:00'), 42)).toBe(a);
    // The store hands a new list on every change; the old answer must not be served for it.
    const changed = [...events.slice(1)];
    const b = occurrencesInRange(changed, '2026-03-01', 42);
    expect(b).not.toBe(a);
    expect(shape(b.on('2026-03-10'))).toEqual(shape(occurrencesOn(changed, '2026-03-10')));
  });

  it('keys the answer by the week start, which custom weekly rules depend on', () => {
    const rule: RepeatCustom = { unit: 'week', every: 2, weekdays: [0, 1], until: { kind: 'forever' } };
    const list: EventRecord[] = [
      { id: 'w', title: 'w', startAt: dayjs('2026-01-05T09:00:00').toISOString(), remindBeforeMin: 15, repeat: 'custom', repeatCustom: rule, activity: [] },
    ];
    setWeekStart(1);
    const monday = occurrencesInRange(list, '2026-01-05', 14);
    setWeekStart(0);
    const sunday = occurrencesInRange(list, '2026-01-05', 14);
    expect(sunday).not.toBe(monday);
    // Sunday 11 January is in week 0 with a Monday start and in week 1 with a Sunday start.
    expect(monday.on('2026-01-11')).toHaveLength(1);
    expect(sunday.on('2026-01-11')).toHaveLength(0);
  });

  it('answers a day outside its range like occurrencesOn, and nothing for a broken day', () => {
    const range = occurrencesInRange(events, '2026-03-01', 7);
    expect(shape(range.on('2026-04-20'))).toEqual(shape(occurrencesOn(events, '2026-04-20')));
    expect(range.on('garbage')).toEqual([]);
    expect(expandOccurrences(events, 'garbage', 7).days).toBe(0);
  });
});
