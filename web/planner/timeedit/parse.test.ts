import { describe, expect, it } from 'vitest';
import { atDayTime, parseDateText, parseTimeText } from './parse';

describe('parseTimeText', () => {
  it.each([
    ['9', '09:00'],
    ['09', '09:00'],
    ['23', '23:00'],
    ['930', '09:30'],
    ['0930', '09:30'],
    ['9:30', '09:30'],
    ['21:05', '21:05'],
    ['0', '00:00'],
    ['2359', '23:59'],
    ['2460', null],
    ['24', null],
    ['960', null],
    ['12345', null],
    ['', null],
    ['abc', null],
  ])('%j → %j', (text, want) => {
    expect(parseTimeText(text)).toBe(want);
  });
});

describe('parseDateText', () => {
  const base = '2026-05-03';
  it.each([
    ['0503', '2026-05-03'],
    ['05/03', '2026-05-03'],
    ['5/3', null],
    ['20270110', '2027-01-10'],
    ['2027/01/10', '2027-01-10'],
    // Out-of-range parts roll over with date arithmetic.
    ['1332', '2027-02-01'],
    ['0230', '2026-03-02'],
    ['0000', '2025-11-30'],
    ['53', null],
    ['202701', null],
    ['', null],
  ])('%j → %j', (text, want) => {
    expect(parseDateText(text, base)).toBe(want);
  });

  it('reads MMDD in the base date year', () => {
    expect(parseDateText('0101', '2030-12-31')).toBe('2030-01-01');
  });
});

describe('atDayTime', () => {
  it('is local time on the day, 00:00 when no time', () => {
    expect(atDayTime('2026-05-03', '21:30').toISOString()).toBe('2026-05-03T13:30:00.000Z');
    expect(atDayTime('2026-05-03', '').toISOString()).toBe('2026-05-02T16:00:00.000Z');
  });
});
