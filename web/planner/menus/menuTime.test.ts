import { describe, expect, it } from 'vitest';
import { dayjs } from '../../shell/dates';
import type { EventRecord } from '../schedule';
import {
  clearMenuTime,
  endTimeRows,
  eventPatch,
  eventTimeToastText,
  initialMenuTime,
  lengthLabel,
  menuChanged,
  setEndDate,
  setEndTime,
  setRange,
  setStartDate,
  setStartTime,
  todoPatch,
  type MenuTime,
} from './menuTime';

const at = (local: string) => new Date(local + '+08:00').toISOString();
const NOW = dayjs(at('2026-05-01T10:07:00'));

const event = (over: Partial<EventRecord> = {}): EventRecord => ({
  id: 'e1',
  title: '晨会',
  startAt: at('2026-04-20T09:30:00'),
  endAt: at('2026-04-20T10:15:00'),
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...over,
});
const lists = (events: EventRecord[] = [], todos: never[] = []) => ({ events, todos, slots: [] });

describe('initialMenuTime', () => {
  it.each([
    ['single event', { kind: 'event', id: 'e1', day: '2026-04-20' }, [event()], { s: at('2026-04-20T09:30:00'), e: at('2026-04-20T10:15:00'), hasTime: true }],
    ['repeating event on 3 May', { kind: 'event', id: 'e1', day: '2026-05-03' }, [event({ repeat: 'daily' })], { s: at('2026-05-03T09:30:00'), e: at('2026-05-03T10:15:00'), hasTime: true }],
    ['all-day event', { kind: 'event', id: 'e1', day: '2026-04-20' }, [event({ allDay: true, startAt: at('2026-04-20T00:00:00'), endAt: undefined })], { s: at('2026-04-20T00:00:00'), e: null, hasTime: false }],
    ['missing event', { kind: 'event', id: 'gone', day: '2026-04-20' }, [], { s: NOW.toISOString(), e: null, hasTime: true }],
    ['blank spot', { kind: 'blank', at: at('2026-05-01T14:00:00') }, [], { s: at('2026-05-01T14:00:00'), e: null, hasTime: true }],
    ['slot', { kind: 'slot', id: 's1' }, [], { s: NOW.toISOString(), e: null, hasTime: true }],
  ] as const)('%s', (_, target, events, want) => {
    expect(initialMenuTime(target, lists([...events]), NOW)).toEqual({ ...want, cleared: false });
  });

  it.each([
    ['undated', {}, { s: NOW.toISOString(), e: null, hasTime: false }],
    ['all-day', { dueAt: at('2026-05-02T00:00:00'), allDay: true }, { s: at('2026-05-02T00:00:00'), e: null, hasTime: false }],
    ['timed with end', { dueAt: at('2026-05-02T08:00:00'), endAt: at('2026-05-02T09:00:00') }, { s: at('2026-05-02T08:00:00'), e: at('2026-05-02T09:00:00'), hasTime: true }],
  ])('to-do %s', (_, fields, want) => {
    const todo = { id: 't1', title: '买菜', priority: 'mid' as const, done: false, activity: [], ...fields };
    expect(initialMenuTime({ kind: 'todo', id: 't1' }, { events: [], todos: [todo], slots: [] }, NOW)).toEqual({ ...want, cleared: false });
  });
});

describe('edits', () => {
  const base: MenuTime = { s: at('2026-05-01T22:00:00'), e: at('2026-05-01T23:00:00'), hasTime: true, cleared: false };
  it.each([
    ['start date keeps time and length', (t: MenuTime) => setStartDate(t, '2026-05-04'), { s: at('2026-05-04T22:00:00'), e: at('2026-05-04T23:00:00') }],
    ['start date without time → 09:00', (t: MenuTime) => setStartDate({ ...t, e: null, hasTime: false }, '2026-05-04'), { s: at('2026-05-04T09:00:00'), e: null, hasTime: true }],
    ['start time moves the end', (t: MenuTime) => setStartTime(t, '08:30'), { s: at('2026-05-01T08:30:00'), e: at('2026-05-01T09:30:00') }],
    ['end time before the start lands next day', (t: MenuTime) => setEndTime(t, '01:00'), { e: at('2026-05-02T01:00:00') }],
    ['end time equal to the start lands next day', (t: MenuTime) => setEndTime(t, '22:00'), { e: at('2026-05-02T22:00:00') }],
    ['end time later the same day', (t: MenuTime) => setEndTime(t, '23:45'), { e: at('2026-05-01T23:45:00') }],
    ['end date after the start', (t: MenuTime) => setEndDate(t, '2026-05-03'), { e: at('2026-05-03T23:00:00') }],
    ['end date before the start is ignored', (t: MenuTime) => setEndDate(t, '2026-04-30'), {}],
    ['range on: one hour', (t: MenuTime) => setRange({ ...t, e: null }, true), { e: at('2026-05-01T23:00:00') }],
    ['range off drops the end', (t: MenuTime) => setRange(t, false), { e: null }],
    ['clear', (t: MenuTime) => clearMenuTime(t), { e: null, hasTime: false, cleared: true }],
  ])('%s', (_, edit, want) => {
    expect(edit(base)).toEqual({ ...base, ...want });
  });

  it('knows when something changed', () => {
    expect(menuChanged(base, base)).toBe(false);
    expect(menuChanged({ ...base, s: '2026-05-01T14:00:00.000Z' }, base)).toBe(false);
    expect(menuChanged(setStartTime(base, '21:00'), base)).toBe(true);
    expect(menuChanged(setRange(base, false), base)).toBe(true);
    expect(menuChanged(clearMenuTime({ ...base, e: null, hasTime: false }), { ...base, e: null, hasTime: false })).toBe(true);
  });
});

describe('what 确定 writes', () => {
  it('a single event takes the edited start and end', () => {
    const t = setStartTime(initialMenuTime({ kind: 'event', id: 'e1', day: '2026-04-20' }, lists([event()]), NOW), '14:00');
    expect(eventPatch(event(), t, '2026-04-20')).toEqual({ startAt: at('2026-04-20T14:00:00'), endAt: at('2026-04-20T14:45:00'), allDay: false });
  });

  it('an occurrence of a series changes the series time on its own start day', () => {
    const ev = event({ repeat: 'daily' });
    const t = setStartTime(initialMenuTime({ kind: 'event', id: 'e1', day: '2026-05-03' }, lists([ev]), NOW), '11:00');
    expect(eventPatch(ev, t, '2026-05-03')).toEqual({ startAt: at('2026-04-20T11:00:00'), endAt: at('2026-04-20T11:45:00'), allDay: false });
    // Moving the occurrence's date by a day shifts the series by that day, no more.
    expect(eventPatch(ev, setStartDate(t, '2026-05-04'), '2026-05-03').startAt).toBe(at('2026-04-21T11:00:00'));
  });

  it('清除 on an event makes it all-day on its day; on a to-do undated', () => {
    const t = clearMenuTime(initialMenuTime({ kind: 'event', id: 'e1', day: '2026-04-20' }, lists([event()]), NOW));
    expect(eventPatch(event(), t, '2026-04-20')).toEqual({ startAt: at('2026-04-20T00:00:00'), endAt: undefined, allDay: true });
    expect(todoPatch(clearMenuTime({ s: at('2026-05-02T08:00:00'), e: null, hasTime: true, cleared: false }))).toEqual({ dueAt: undefined, endAt: undefined, allDay: undefined });
  });

  it('a to-do keeps its end with its due time', () => {
    const t = setStartTime({ s: at('2026-05-02T08:00:00'), e: at('2026-05-02T09:00:00'), hasTime: true, cleared: false }, '20:30');
    expect(todoPatch(t)).toEqual({ dueAt: at('2026-05-02T20:30:00'), endAt: at('2026-05-02T21:30:00'), allDay: false });
  });

  it.each([
    [{ startAt: at('2026-05-03T14:00:00'), endAt: at('2026-05-03T15:30:00'), allDay: false }, false, '「晨会」定在 5月3日 14:00 – 15:30'],
    [{ startAt: at('2026-05-03T22:00:00'), endAt: at('2026-05-04T01:00:00'), allDay: false }, false, '「晨会」定在 5月3日 22:00 – 5月4日 01:00'],
    [{ startAt: at('2026-05-03T00:00:00'), allDay: true }, false, '「晨会」改成 5月3日 全天'],
    [{ startAt: at('2026-04-20T11:00:00'), endAt: at('2026-04-20T11:45:00'), allDay: false }, true, '「晨会」每次改到 11:00 – 11:45'],
  ])('toast %#', (p, repeating, want) => {
    expect(eventTimeToastText('晨会', p, repeating)).toBe(want);
  });
});

describe('EndTimeList rows', () => {
  it('from 22:00 marks the rows past midnight 次日', () => {
    expect(endTimeRows(at('2026-05-01T22:00:00'))).toEqual([
      { time: '22:15', nextDay: false, length: '15 分钟' },
      { time: '22:30', nextDay: false, length: '30 分钟' },
      { time: '22:45', nextDay: false, length: '45 分钟' },
      { time: '23:00', nextDay: false, length: '1 小时' },
      { time: '23:30', nextDay: false, length: '1.5 小时' },
      { time: '00:00', nextDay: true, length: '2 小时' },
      { time: '01:00', nextDay: true, length: '3 小时' },
      { time: '02:00', nextDay: true, length: '4 小时' },
    ]);
  });
  it.each([
    [45, '45 分钟'],
    [60, '1 小时'],
    [90, '1.5 小时'],
    [100, '1.7 小时'],
  ])('length %i', (min, want) => expect(lengthLabel(min)).toBe(want));
});
