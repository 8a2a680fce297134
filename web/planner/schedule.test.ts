import { afterEach, describe, expect, it, vi } from 'vitest';
import { dayjs, setWeekStart } from '../shell/dates';
import {
  allDayOn,
  byDue,
  byOrder,
  creationActivityText,
  customRepeatLabel,
  dayKey,
  defaultLeadMinutes,
  isDoneOn,
  isSkippedOn,
  isTodoOverdue,
  monthGridDays,
  occurrenceIndex,
  occurrencesOn,
  occursCustom,
  occursOnDay,
  repeatLabelOf,
  setDefaultLead,
  sortByDue,
  sortByOrder,
  slotsOn,
  stampTrash,
  timedOn,
  todoBucketOf,
  todoHasTime,
  weekDays,
  type EventRecord,
  type RepeatCustom,
  type SlotRecord,
  type TodoRecord,
} from './schedule';

// 2026-01-05 is a Monday.
const local = (s: string) => dayjs(s).toISOString();

function ev(over: Partial<EventRecord> = {}): EventRecord {
  return {
    id: 'i1',
    title: 'e',
    startAt: local('2026-01-05T09:30:00'),
    remindBeforeMin: 15,
    repeat: 'none',
    activity: [],
    ...over,
  };
}

function todo(over: Partial<TodoRecord> = {}): TodoRecord {
  return { id: 't', title: 't', priority: 'mid', done: false, activity: [], ...over };
}

const week = (weekdays: number[], every = 1, until: RepeatCustom['until'] = { kind: 'forever' }): RepeatCustom => ({
  unit: 'week',
  every,
  weekdays,
  until,
});
const month = (monthDay: number | undefined, every = 1, until: RepeatCustom['until'] = { kind: 'forever' }): RepeatCustom => ({
  unit: 'month',
  every,
  weekdays: [],
  monthDay,
  until,
});

afterEach(() => {
  setWeekStart(1);
  vi.useRealTimers();
});

describe('occursOnDay', () => {
  it.each([
    ['daily', '2026-01-05T09:30', '2026-01-04', false],
    ['daily', '2026-01-05T09:30', '2026-03-01', true],
    ['weekdays', '2026-01-05T09:30', '2026-01-09', true],
    ['weekdays', '2026-01-05T09:30', '2026-01-10', false],
    ['weekly', '2026-01-05T09:30', '2026-01-12', true],
    ['weekly', '2026-01-05T09:30', '2026-01-13', false],
    ['monthly', '2026-01-31T09:30', '2026-03-31', true],
    ['monthly', '2026-01-31T09:30', '2026-04-30', false],
    ['monthly', '2026-01-31T09:30', '2026-02-28', false],
    ['none', '2026-01-05T09:30', '2026-01-05', true],
    ['none', '2026-01-05T09:30', '2026-01-06', false],
    ['bogus', '2026-01-05T09:30', '2026-01-12', false],
  ] as const)('%s from %s on %s → %s', (repeat, start, day, want) => {
    expect(occursOnDay(ev({ repeat: repeat as EventRecord['repeat'], startAt: local(start) }), dayjs(day))).toBe(want);
  });

  it('reads a stored event without repeat as a single occurrence', () => {
    const e = { ...ev(), repeat: undefined } as unknown as EventRecord;
    expect(occursOnDay(e, dayjs('2026-01-05'))).toBe(true);
    expect(occursOnDay(e, dayjs('2026-01-12'))).toBe(false);
  });

  it('never occurs for an unreadable start, even when repeating', () => {
    expect(occursOnDay(ev({ repeat: 'daily', startAt: 'garbage' }), dayjs('2026-01-06'))).toBe(false);
    expect(occurrencesOn([ev({ repeat: 'daily', startAt: 'garbage' })], dayjs('2026-01-06'))).toEqual([]);
  });
});

describe('occursCustom', () => {
  const mon = dayjs('2026-01-05T09:30');
  const wed = dayjs('2026-01-07T09:30');

  it('is the start day alone without a rule', () => {
    expect(occursCustom(undefined, mon, dayjs('2026-01-05'))).toBe(true);
    expect(occursCustom(undefined, mon, dayjs('2026-01-12'))).toBe(false);
  });

  it('reads an empty weekday list as the start weekday', () => {
    expect(occursCustom(week([]), wed, dayjs('2026-01-14'))).toBe(true);
    expect(occursCustom(week([]), wed, dayjs('2026-01-12'))).toBe(false);
    expect(customRepeatLabel(week([]), wed)).toBe('每周的周三');
  });

  it.each([
    ['weekly rule', week([1, 3])],
    ['monthly rule', month(5)],
  ])('has no occurrence in the start week before the start day (%s)', (_, rule) => {
    expect(occursCustom(rule, wed, dayjs('2026-01-05'))).toBe(false);
    expect(occursOnDay(ev({ repeat: 'custom', repeatCustom: rule, startAt: wed.toISOString() }), dayjs('2026-01-05'))).toBe(false);
  });

  // Every 2 weeks on Monday and Sunday, started on Monday 5 January.
  describe.each([
    [1, ['2026-01-05', '2026-01-11', '2026-01-19', '2026-01-25', '2026-02-02'], ['2026-01-12', '2026-01-18', '2026-01-26']],
    [0, ['2026-01-05', '2026-01-18', '2026-01-19', '2026-02-01', '2026-02-02'], ['2026-01-11', '2026-01-12', '2026-01-25']],
  ] as const)('every 2 weeks on Mon+Sun with week start %i', (start, yes, no) => {
    it('follows the week start for parity', () => {
      setWeekStart(start);
      for (const d of yes) expect(occursCustom(week([1, 0], 2), mon, dayjs(d)), d).toBe(true);
      for (const d of no) expect(occursCustom(week([1, 0], 2), mon, dayjs(d)), d).toBe(false);
    });

    it('stops after a count of 3', () => {
      setWeekStart(start);
      const rule = week([1, 0], 2, { kind: 'count', count: 3 });
      const hits = [...yes].filter((d) => occursCustom(rule, mon, dayjs(d)));
      expect(hits).toEqual(yes.slice(0, 3));
      expect(occurrenceIndex(ev({ repeat: 'custom', repeatCustom: rule }), dayjs(yes[2]))).toBe(3);
    });

    it('ends on an until date, inclusive', () => {
      setWeekStart(start);
      const rule = week([1, 0], 2, { kind: 'date', date: yes[3] });
      expect(yes.map((d) => occursCustom(rule, mon, dayjs(d)))).toEqual([true, true, true, true, false]);
    });
  });

  it('occurs on the until day itself and not after it', () => {
    const rule = week([1], 2, { kind: 'date', date: '2026-01-19' });
    expect(occursCustom(rule, mon, dayjs('2026-01-19'))).toBe(true);
    expect(occursCustom(rule, mon, dayjs('2026-02-02'))).toBe(false);
  });

  it.each([
    ['last day in a leap February', month(-1), '2026-01-31', '2028-02-29', true],
    ['last day in February', month(-1), '2026-01-31', '2026-02-28', true],
    ['last day skips the 28th of a leap year', month(-1), '2026-01-31', '2028-02-28', false],
    ['day 31 skips April', month(31), '2026-01-31', '2026-04-30', false],
    ['day 31 in March', month(31), '2026-01-31', '2026-03-31', true],
    ['absent day is the start day', month(undefined), '2026-01-15', '2026-02-15', true],
    ['every 2 months off-cycle', month(15, 2), '2026-01-15', '2026-02-15', false],
    ['every 2 months on-cycle', month(15, 2), '2026-01-15', '2026-03-15', true],
    ['month day before the start in the first month', month(10), '2026-01-15', '2026-01-10', false],
  ])('month rule: %s', (_, rule, start, day, want) => {
    expect(occursCustom(rule, dayjs(start), dayjs(day))).toBe(want);
  });

  it('counts a 31st-of-month rule only in months that have the day', () => {
    const rule = month(31, 1, { kind: 'count', count: 3 });
    const start = dayjs('2026-01-31T08:00');
    const days = ['2026-01-31', '2026-03-31', '2026-05-31', '2026-07-31'];
    expect(days.map((d) => occursCustom(rule, start, dayjs(d)))).toEqual([true, true, true, false]);
  });

  it('treats an unusable interval as 1 instead of looping', () => {
    expect(occursCustom({ ...week([1]), every: 0 }, mon, dayjs('2026-01-12'))).toBe(true);
  });
});

describe('occurrenceIndex', () => {
  it.each([
    ['none', '2026-01-05', '2030-01-01', 1],
    ['daily', '2026-01-05', '2026-01-04', 0],
    ['daily', '2026-01-05', '2026-01-05', 1],
    ['daily', '2026-01-05', '2026-02-04', 31],
    ['weekly', '2026-01-05', '2026-01-26', 4],
    ['monthly', '2026-01-31', '2026-03-31', 3],
    ['weekdays', '2026-01-10', '2026-01-12', 1],
    ['weekdays', '2026-01-10', '2026-01-16', 5],
    ['weekdays', '2026-01-05', '2026-01-19', 11],
  ] as const)('%s from %s on %s is %i', (repeat, start, day, want) => {
    expect(occurrenceIndex(ev({ repeat, startAt: local(start + 'T09:00') }), dayjs(day))).toBe(want);
  });

  it('counts custom occurrences instead of answering 1', () => {
    const e = ev({ repeat: 'custom', repeatCustom: week([1, 3]) });
    expect(['2026-01-05', '2026-01-07', '2026-01-12', '2026-01-14'].map((d) => occurrenceIndex(e, dayjs(d)))).toEqual([1, 2, 3, 4]);
    const m = ev({ repeat: 'custom', repeatCustom: month(31), startAt: local('2026-01-31T09:00') });
    expect(occurrenceIndex(m, dayjs('2026-05-31'))).toBe(3);
  });
});

describe('occurrencesOn', () => {
  const day = dayjs('2026-01-12');

  it('leaves out skipped days, drops seconds, keeps the duration and no zero-length end', () => {
    const a = ev({ id: 'a', repeat: 'weekly', startAt: local('2026-01-05T09:30:45'), endAt: local('2026-01-05T10:45:45') });
    const b = ev({ id: 'b', repeat: 'daily', startAt: local('2026-01-05T08:00'), endAt: local('2026-01-05T08:00') });
    const c = ev({ id: 'c', repeat: 'daily', skippedOn: ['2026-01-12'] });
    const got = occurrencesOn([a, b, c], day);
    expect(got.map((o) => [o.event.id, o.startAt, o.endAt])).toEqual([
      ['b', local('2026-01-12T08:00'), undefined],
      ['a', local('2026-01-12T09:30'), local('2026-01-12T10:45')],
    ]);
  });

  it('keeps input order for equal starts and shows a multi-day event only on its day', () => {
    const x = ev({ id: 'x', startAt: local('2026-01-12T09:00') });
    const y = ev({ id: 'y', startAt: local('2026-01-12T09:00'), endAt: local('2026-01-14T09:00') });
    expect(occurrencesOn([x, y], day).map((o) => o.event.id)).toEqual(['x', 'y']);
    expect(occurrencesOn([y, x], day).map((o) => o.event.id)).toEqual(['y', 'x']);
    expect(occurrencesOn([y], dayjs('2026-01-13'))).toEqual([]);
  });

  it('splits timed and all-day occurrences', () => {
    const t = ev({ id: 't', startAt: local('2026-01-12T09:00') });
    const a = ev({ id: 'a', allDay: true, startAt: local('2026-01-12T00:00') });
    expect(timedOn([t, a], day).map((o) => o.event.id)).toEqual(['t']);
    expect(allDayOn([t, a], day).map((o) => o.event.id)).toEqual(['a']);
  });
});

describe('done and skipped', () => {
  it('looks up the day key', () => {
    const e = ev({ doneOn: ['2026-01-05'], skippedOn: ['2026-01-06'] });
    expect([isDoneOn(e, dayjs('2026-01-05T23:00')), isDoneOn(e, dayjs('2026-01-06'))]).toEqual([true, false]);
    expect([isSkippedOn(e, dayjs('2026-01-06')), isSkippedOn(ev(), dayjs('2026-01-06'))]).toEqual([true, false]);
  });
});

describe('to-dos', () => {
  it.each([
    [{ done: true, stage: 'doing' as const }, 'done'],
    [{ stage: 'doing' as const }, 'doing'],
    [{ stage: 'waiting' as const }, 'waiting'],
    [{}, 'open'],
  ])('bucket of %o is %s', (over, want) => {
    expect(todoBucketOf(todo(over))).toBe(want);
  });

  it.each([
    ['all-day due today, during the day', { allDay: true, dueAt: local('2026-01-05T00:00') }, '2026-01-05T23:59', false],
    ['all-day due yesterday', { allDay: true, dueAt: local('2026-01-05T00:00') }, '2026-01-06T00:00', true],
    ['timed, a moment after', { dueAt: local('2026-01-05T09:00') }, '2026-01-05T09:00:01', true],
    ['timed, at the time', { dueAt: local('2026-01-05T09:00') }, '2026-01-05T09:00', false],
    ['done', { done: true, dueAt: local('2026-01-01T09:00') }, '2026-01-05T09:00', false],
    ['undated', {}, '2026-01-05T09:00', false],
  ])('overdue: %s', (_, over, now, want) => {
    expect(isTodoOverdue(todo(over), dayjs(now))).toBe(want);
  });

  it('uses the current time by default', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-01-05T10:00:00+08:00'));
    expect(isTodoOverdue(todo({ dueAt: local('2026-01-05T09:59') }))).toBe(true);
    expect(isTodoOverdue(todo({ dueAt: local('2026-01-05T10:01') }))).toBe(false);
  });

  it('has a time only when dated and not all-day', () => {
    expect([todoHasTime(todo({ dueAt: 'x' })), todoHasTime(todo({ dueAt: 'x', allDay: true })), todoHasTime(todo())]).toEqual([true, false, false]);
  });

  it('orders by due time, then priority; undated last by priority', () => {
    const list = [
      todo({ id: 'undated-low', priority: 'low' }),
      todo({ id: 'late', dueAt: local('2026-01-06T09:00') }),
      todo({ id: 'undated-high', priority: 'high' }),
      todo({ id: 'early-low', dueAt: local('2026-01-05T09:00'), priority: 'low' }),
      todo({ id: 'early-high', dueAt: local('2026-01-05T09:00'), priority: 'high' }),
      todo({ id: 'undated-odd', priority: 'urgent' as TodoRecord['priority'] }),
    ];
    expect([...list].sort(byDue).map((t) => t.id)).toEqual([
      'early-high', 'early-low', 'late', 'undated-high', 'undated-odd', 'undated-low',
    ]);
  });

  it('puts manual ranks first, in rank order, whatever the dates', () => {
    const list = [
      todo({ id: 'dated', dueAt: local('2026-01-01T09:00'), priority: 'high' }),
      todo({ id: 'r5', manualRank: 5 }),
      todo({ id: 'r2', manualRank: 2 }),
    ];
    expect([...list].sort(byOrder).map((t) => t.id)).toEqual(['r2', 'r5', 'dated']);
  });

  describe('sorting a whole list', () => {
    // Ties on the due time and on the priority, undated ones, ranks on some, odd priorities.
    const mixed = Array.from({ length: 400 }, (_, i) =>
      todo({
        id: 'm' + i,
        priority: (['high', 'mid', 'low', 'odd'] as TodoRecord['priority'][])[(i * 7) % 4],
        ...(i % 5 === 0 ? {} : { dueAt: local(`2026-01-${String(1 + ((i * 13) % 9)).padStart(2, '0')}T0${(i * 3) % 10}:00`) }),
        ...(i % 11 === 0 ? { manualRank: (i * 37) % 17 } : {}),
      }),
    );
    it.each([
      ['byOrder', sortByOrder, byOrder],
      ['byDue', sortByDue, byDue],
    ] as const)('gives the order of a sort by %s, ties in list order', (_name, sortAll, compare) => {
      expect(sortAll(mixed).map((t) => t.id)).toEqual([...mixed].sort(compare).map((t) => t.id));
    });

    it('reads each record\'s due time once, and not again for the same records', () => {
      const parse = vi.spyOn(Date, 'parse');
      try {
        const fresh = mixed.map((t) => ({ ...t }));
        sortByOrder(fresh);
        expect(parse.mock.calls.length).toBeLessThanOrEqual(fresh.length);
        parse.mockClear();
        sortByDue(fresh);
        sortByOrder(fresh);
        expect(parse).not.toHaveBeenCalled();
      } finally {
        parse.mockRestore();
      }
    });
  });

  it('stamps trash entries that lack a deletion time', () => {
    const kept = { ...todo({ id: 'a' }), deletedAt: '2026-01-01T00:00:00.000Z' };
    const now = Date.parse('2026-01-05T00:00:00Z');
    expect(stampTrash([kept], now)).toEqual({ trash: [kept], dirty: false });
    const { trash, dirty } = stampTrash([kept, todo({ id: 'b' })], now);
    expect(dirty).toBe(true);
    expect(trash.map((t) => t.deletedAt)).toEqual(['2026-01-01T00:00:00.000Z', '2026-01-05T00:00:00.000Z']);
  });
});

describe('labels', () => {
  it.each([
    ['no rule', undefined, '自定义'],
    ['every 2 months on 15 with count 6', month(15, 2, { kind: 'count', count: 6 }), '每 2 个月的 15 号 · 共 6 次'],
    ['every month on the last day', month(-1), '每月的最后一天'],
    ['last day with count 3', month(-1, 1, { kind: 'count', count: 3 }), '每月的最后一天 · 共 3 次'],
    ['month day from the start', month(undefined), '每月的 7 号'],
    ['every 2 weeks Mon+Wed until 5 March', week([3, 1], 2, { kind: 'date', date: '2026-03-05' }), '每 2 周的周一、周三 · 到 3月5日'],
    ['weekly on Sunday and Saturday', week([6, 0]), '每周的周日、周六'],
    ['unit absent reads as week', { every: 1, weekdays: [5], until: { kind: 'forever' } } as RepeatCustom, '每周的周五'],
  ])('custom: %s', (_, rule, want) => {
    expect(customRepeatLabel(rule, local('2026-01-07T09:00'))).toBe(want);
  });

  it.each([
    ['none', '不重复'],
    ['daily', '每天'],
    ['weekdays', '工作日'],
    ['weekly', '每周'],
    ['monthly', '每月'],
  ] as const)('repeat %s reads %s', (repeat, want) => {
    expect(repeatLabelOf(ev({ repeat }))).toBe(want);
  });

  it('reads custom through the rule', () => {
    expect(repeatLabelOf(ev({ repeat: 'custom', repeatCustom: week([]) }))).toBe('每周的周一');
    expect(repeatLabelOf(ev({ repeat: 'custom' }))).toBe('自定义');
  });
});

describe('days, slots and weeks', () => {
  it('gives the local day key', () => {
    expect(dayKey('2026-01-04T16:30:00.000Z')).toBe('2026-01-05');
    expect(dayKey(new Date('2026-01-05T15:59:00.000Z'))).toBe('2026-01-05');
  });

  it('lists a day\'s slots by start', () => {
    const slot = (id: string, at: string): SlotRecord => ({ id, todoId: 't', startAt: local(at), endAt: local(at), by: 'manual' });
    const slots = [slot('late', '2026-01-05T15:00'), slot('other', '2026-01-06T08:00'), slot('early', '2026-01-05T08:00')];
    expect(slotsOn(slots, dayjs('2026-01-05')).map((s) => s.id)).toEqual(['early', 'late']);
  });

  it.each([
    [1, '2026-01-05', '2026-01-11', '2025-12-29'],
    [0, '2026-01-04', '2026-01-10', '2025-12-28'],
  ] as const)('week start %i: week of 7 Jan runs %s to %s; January grid starts %s', (start, first, last, grid) => {
    setWeekStart(start);
    const days = weekDays(dayjs('2026-01-07'));
    expect([dayKey(days[0]), dayKey(days[6])]).toEqual([first, last]);
    const cells = monthGridDays(dayjs('2026-01-20'));
    expect([cells.length, dayKey(cells[0])]).toEqual([42, grid]);
  });

  it.each([
    ['chat', '由对话创建'],
    ['mini', '由迷你条创建'],
    ['manual', '创建'],
    [undefined, '创建'],
  ] as const)('first activity for source %s reads %s', (kind, text) => {
    expect(creationActivityText(kind ? { kind, at: '' } : undefined)).toBe(text);
  });

  it('takes the default lead from the installed getter', () => {
    expect(defaultLeadMinutes()).toBe(15);
    setDefaultLead(() => 30);
    expect(defaultLeadMinutes()).toBe(30);
    setDefaultLead(() => 15);
  });
});
