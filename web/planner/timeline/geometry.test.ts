import { describe, expect, it } from 'vitest';
import { blockBox, dayShiftOf, fitHourRange, passedThreshold, resizedBox, snapMinutes, snapTimeAt, timeToY, type FitEntry } from './geometry';
import { fitHourHeight } from './fitHourHeight';
import { blockTone, isDenseRepeat } from './tone';

const at = (hm: string, day = '2026-03-10') => `${day}T${hm}:00+08:00`;

describe('fitHourRange', () => {
  it.each<[string, FitEntry[], [number, number]]>([
    ['no items', [], [8, 22]],
    ['missing entries are skipped', [null, undefined, '', 'not a time'], [8, 22]],
    ['an early event widens the top', [at('06:30'), at('07:15')], [6, 22]],
    ['an end at 23:10 widens to 24', [at('09:00'), at('23:10')], [8, 24]],
    ['a whole hour end does not add an hour', [at('22:00')], [8, 22]],
    ['a time at 22:01 adds the hour', [at('22:01')], [8, 23]],
    ['inside the default range changes nothing', [at('10:00'), at('12:45')], [8, 22]],
    ['a point after midnight counts by the clock', [at('01:00', '2026-03-11')], [1, 22]],
    ['a span starting early', [{ startAt: at('05:45'), endAt: at('06:30') }], [5, 22]],
    // An event running past midnight: its end belongs to the bottom of the day, not to 00:00 or 01:00.
    ['a span ending at midnight', [{ startAt: at('21:00'), endAt: at('00:00', '2026-03-11') }], [8, 24]],
    ['a span ending after midnight', [{ startAt: at('23:00'), endAt: at('01:00', '2026-03-11') }], [8, 24]],
    ['a span over several days', [{ startAt: at('20:00'), endAt: at('09:00', '2026-03-13') }], [8, 24]],
    ['a span without an end', [{ startAt: at('07:20') }], [7, 22]],
    ['a broken span ending before its day', [{ startAt: at('10:00'), endAt: at('10:00', '2026-03-09') }], [8, 22]],
    ['a time at midnight opens the range from 0', [at('00:00')], [0, 22]],
    ['occurrence-shaped entries', [{ event: {}, startAt: at('07:00'), endAt: at('08:30') } as FitEntry], [7, 22]],
  ])('%s', (_name, entries, range) => {
    expect(fitHourRange(entries)).toEqual(range);
  });

  it('keeps the range at least one hour and inside 0..24', () => {
    const [from, to] = fitHourRange([at('23:59'), { startAt: at('23:30'), endAt: at('04:00', '2026-03-12') }]);
    expect(from).toBe(8);
    expect(to).toBe(24);
  });
});

describe('positions and snapping', () => {
  it.each([
    [at('08:00'), 8, 40, 0],
    [at('09:30'), 8, 40, 60],
    [at('07:45'), 8, 40, -10],
    [at('01:00', '2026-03-11'), 8, 40, -280],
  ])('timeToY(%s, from %i, %i px) = %i', (time, from, hourH, y) => {
    expect(timeToY(time, from, hourH)).toBe(y);
  });

  it.each([
    [0, 40, 0],
    [4, 40, 0],
    [5, 40, 15],
    [-6, 40, -15],
    [4, 30, 15], // a quarter of a 30 px hour is 7.5 px: 4 px rounds up
    [95, 38, 150],
    [10, 0, 0],
  ])('snapMinutes(%i px, %i px hours) = %i', (dy, hourH, minutes) => {
    expect(snapMinutes(dy, hourH)).toBe(minutes);
  });

  it.each([
    // 2.4 hours below the first hour: 9.6 quarters round to 10, i.e. 2:30 after it.
    ['2026-03-10', 2.4 * 40, 8, 40, '2026-03-10 10:30'],
    ['2026-03-10', 0, 8, 40, '2026-03-10 08:00'],
    ['2026-03-10', -15, 8, 40, '2026-03-10 07:45'],
    // No clamping: far below the last hour runs into the next day.
    ['2026-03-10', 17 * 40, 8, 40, '2026-03-11 01:00'],
  ])('snapTimeAt(%s, %f)', (day, y, from, hourH, expected) => {
    expect(snapTimeAt(day, y, from, hourH).format('YYYY-MM-DD HH:mm')).toBe(expected);
  });
});

describe('dayShiftOf', () => {
  it.each<[string, number, boolean, { colWidth?: () => number; maxDayShift?: number }, number]>([
    ['a one-off block by two columns', 210, true, { colWidth: () => 100 }, 2],
    ['a short push stays on its day', 40, true, { colWidth: () => 100 }, 0],
    ['leftwards', -160, true, { colWidth: () => 100 }, -2],
    ['a repeating block never changes day', 300, false, { colWidth: () => 100 }, 0],
    ['no column width', 300, true, {}, 0],
    ['a zero column width', 300, true, { colWidth: () => 0 }, 0],
    ['held to the largest shift', 720, true, { colWidth: () => 100, maxDayShift: 3 }, 3],
    ['held either way', -720, true, { colWidth: () => 100, maxDayShift: 3 }, -3],
    ['a largest shift of 0 pins the day', 720, true, { colWidth: () => 100, maxDayShift: 0 }, 0],
  ])('%s', (_name, dx, canChange, opts, days) => {
    expect(Object.is(dayShiftOf(dx, 0, canChange, opts), days)).toBe(true);
  });
});

describe('gesture threshold', () => {
  it.each([
    [0, 0, false],
    [3, 0, false],
    [2.8, 2.8, false], // under 4 px in a straight line although both axes are near
    [4, 0, true],
    [0, -4, true],
    [3, 3, true],
  ])('%f, %f → %s', (dx, dy, started) => {
    expect(passedThreshold(dx, dy)).toBe(started);
  });
});

describe('resizedBox', () => {
  it.each<[string, 'start' | 'end', number, { top: number; height: number }]>([
    ['end edge down', 'end', 30, { top: 100, height: 100 }],
    ['end edge up past the start', 'end', -120, { top: 100, height: 10 }],
    ['start edge up', 'start', -30, { top: 80, height: 100 }],
    ['start edge down', 'start', 30, { top: 120, height: 60 }],
    // Dragging the top down by more than the length leaves a quarter hour.
    ['start edge down past the end', 'start', 180, { top: 170, height: 10 }],
  ])('%s', (_name, edge, dMin, box) => {
    expect(resizedBox(100, 80, edge, dMin, 40)).toEqual(box);
  });
});

describe('blockBox', () => {
  const o = { from: 8, to: 24, hourH: 40, defaultMin: 45, minHeight: 20 };
  it.each<[string, string, string | null, Partial<typeof o>, { top: number; height: number }]>([
    ['a plain block', at('09:00'), at('10:30'), {}, { top: 40, height: 58 }],
    ['no end takes the default length', at('09:00'), null, {}, { top: 40, height: 28 }],
    ['a short block keeps its minimum', at('09:00'), at('09:10'), {}, { top: 40, height: 20 }],
    ['a start above the range is held at 0', at('07:00'), at('09:00'), {}, { top: 0, height: 38 }],
    // Past midnight: the block runs to the bottom of the timeline and no further.
    ['an end after midnight stops at the bottom', at('23:00'), at('01:00', '2026-03-11'), {}, { top: 600, height: 38 }],
    ['an end at midnight', at('22:00'), at('00:00', '2026-03-11'), {}, { top: 560, height: 78 }],
    ['a late block without room moves up', at('23:50'), null, { minHeight: 28 }, { top: 612, height: 28 }],
    ['an end equal to its start takes the default', at('09:00'), at('09:00'), {}, { top: 40, height: 28 }],
  ])('%s', (_name, start, end, extra, box) => {
    const b = blockBox(start, end, { ...o, ...extra });
    expect({ top: Math.round(b.top * 100) / 100, height: Math.round(b.height * 100) / 100 }).toEqual(box);
    expect(b.top + b.height).toBeLessThanOrEqual((o.to - o.from) * o.hourH);
  });
});

describe('fitHourHeight', () => {
  it.each([
    [600, 38, 14, 28, 572 / 14],
    [300, 38, 14, 28, 38], // a long range scrolls at the minimum
    [600, 38, 0, 28, null],
    [20, 38, 14, 28, null],
  ])('box %i, min %i, %i hours, reserve %i', (h, min, hours, reserve, expected) => {
    expect(fitHourHeight(h, min, hours, reserve)).toBe(expected);
  });
});

describe('tones', () => {
  it.each([
    [{ allDay: true }, true, 'mute'],
    [{ allDay: true }, false, 'cyan'],
    [{}, false, 'accent'],
    [{ allDay: false }, true, 'mute'],
  ])('blockTone(%o, %s) = %s', (event, muted, tone) => {
    expect(blockTone(event, muted)).toBe(tone);
  });

  it.each([
    ['daily', true],
    ['weekdays', true],
    ['weekly', false],
    ['none', false],
    [undefined, false],
  ] as const)('isDenseRepeat(%s) = %s', (repeat, dense) => {
    expect(isDenseRepeat({ repeat })).toBe(dense);
  });
});
