import { describe, expect, it } from 'vitest';
import {
  pickDate,
  pickLength,
  pickTime,
  sameTimeFields,
  todoTimePatch,
  todoTimeStateOf,
  todoTimeToastText,
  type TodoTimeState,
} from './todoTime';

const at = (local: string) => new Date(local + '+08:00').toISOString();
const blank: TodoTimeState = { date: '', time: '', length: 0, onlyTime: false };

describe('todoTimeStateOf', () => {
  it.each([
    ['undated', {}, { date: '', time: '', length: 0 }],
    ['all-day', { dueAt: at('2026-05-03T00:00:00'), allDay: true }, { date: '2026-05-03', time: '', length: 0 }],
    ['timed', { dueAt: at('2026-05-03T21:30:00') }, { date: '2026-05-03', time: '21:30', length: 0 }],
    ['timed block', { dueAt: at('2026-05-03T09:00:00'), endAt: at('2026-05-03T10:30:00') }, { date: '2026-05-03', time: '09:00', length: 90 }],
  ])('%s', (_, todo, want) => {
    expect(todoTimeStateOf(todo)).toEqual({ ...want, onlyTime: false });
  });
});

describe('todoTimePatch', () => {
  it.each([
    ['no date removes all three', blank, { dueAt: undefined, endAt: undefined, allDay: undefined }],
    ['a date alone is all-day at 00:00', { ...blank, date: '2026-05-03' }, { dueAt: at('2026-05-03T00:00:00'), endAt: undefined, allDay: true }],
    ['a length without a time writes no end', { ...blank, date: '2026-05-03', length: 60 }, { dueAt: at('2026-05-03T00:00:00'), endAt: undefined, allDay: true }],
    ['time and length', { ...blank, date: '2026-05-03', time: '23:30', length: 60 }, { dueAt: at('2026-05-03T23:30:00'), endAt: at('2026-05-04T00:30:00'), allDay: false }],
  ])('%s', (_, s, want) => {
    expect(todoTimePatch(s)).toEqual(want);
  });
});

describe('picks', () => {
  const today = '2026-05-03';
  it('a time alone dates the to-do today and marks it; clearing it goes back to undated', () => {
    const timed = pickTime(blank, '10:00', today);
    expect(timed).toEqual({ date: today, time: '10:00', length: 0, onlyTime: true });
    const withLength = pickLength(timed, 30);
    expect(pickTime(withLength, '', today)).toEqual(blank);
  });
  it('a date picked after the time clears the mark; clearing the time then keeps the date', () => {
    const s = pickDate(pickTime(blank, '10:00', today), '2026-05-09');
    expect(s.onlyTime).toBe(false);
    expect(pickTime(s, '', today)).toEqual({ date: '2026-05-09', time: '', length: 0, onlyTime: false });
  });
  it('a time on a dated to-do keeps its day', () => {
    expect(pickTime({ ...blank, date: '2026-06-01' }, '08:15', today)).toEqual({ date: '2026-06-01', time: '08:15', length: 0, onlyTime: false });
  });
});

describe('closing toast', () => {
  it.each([
    ['undated', {}, false, '「写周报」改回未分配'],
    ['date only', { dueAt: at('2026-05-03T00:00:00'), allDay: true }, false, '「写周报」放到 5月3日,没定时刻'],
    ['time', { dueAt: at('2026-05-03T09:05:00'), allDay: false }, false, '「写周报」定在 5月3日 09:05'],
    ['block', { dueAt: at('2026-05-03T09:00:00'), endAt: at('2026-05-03T10:30:00') }, false, '「写周报」定在 5月3日 09:00 – 10:30'],
    ['time only', { dueAt: at('2026-05-03T09:00:00') }, true, '「写周报」定在 5月3日 09:00 —— 你只选了时刻,日子按今天算的'],
  ])('%s', (_, fields, onlyTime, want) => {
    expect(todoTimeToastText('写周报', fields, onlyTime)).toBe(want);
  });

  it('compares times by instant and all-day by truth', () => {
    expect(sameTimeFields({ dueAt: '2026-05-03T01:00:00.000Z', allDay: false }, { dueAt: '2026-05-03T09:00:00+08:00' })).toBe(true);
    expect(sameTimeFields({}, { dueAt: undefined, endAt: undefined })).toBe(true);
    expect(sameTimeFields({ dueAt: at('2026-05-03T09:00:00') }, { dueAt: at('2026-05-03T09:00:00'), allDay: true })).toBe(false);
  });
});
