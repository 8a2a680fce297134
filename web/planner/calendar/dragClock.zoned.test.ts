// Drags and resizes on days whose clocks change, under the zone this process runs in: the grid is
// drawn by the clock, so a block dragged two hour lines down reads two hours later on the clock,
// whatever real time that is. Every row holds in every zone (where the clocks stay, clock and real
// time agree); the rows are days on which Berlin or Lord Howe change their clocks.
import { describe, expect, it } from 'vitest';
import { dayjs } from '../../shell/dates';
import type { EventRecord, Occurrence } from '../schedule';
import { holdInDay } from '../timeline/geometry';
import { movedOccurrenceAt, movedStart, resizedRange } from './items';

/** A local clock reading, "YYYY-MM-DD HH:mm", as an instant. */
const local = (text: string) => {
  const [d, t] = text.split(' ');
  const [y, m, day] = d.split('-').map(Number);
  const [h, min] = t.split(':').map(Number);
  return new Date(y, m - 1, day, h, min);
};
const reads = (iso: string) => dayjs(iso).format('YYYY-MM-DD HH:mm');

function occurrence(start: string, repeat: EventRecord['repeat'] = 'none', seriesStart = start): Occurrence {
  const event: EventRecord = { id: 'e', title: '夜班', startAt: local(seriesStart).toISOString(), remindBeforeMin: 15, repeat, activity: [] };
  return { event, startAt: local(start).toISOString() };
}

describe('a block moved over a clock change keeps to the clock', () => {
  it.each([
    // Berlin springs forward 02:00 → 03:00: two lines down is one real hour.
    ['2025-03-30 01:30', 0, 120, '2025-03-30 03:30'],
    // Berlin falls back 03:00 → 02:00: two lines down is three real hours.
    ['2025-10-26 01:30', 0, 120, '2025-10-26 03:30'],
    // Lord Howe moves half an hour: forward 02:00 → 02:30, back 02:00 → 01:30.
    ['2025-10-05 01:30', 0, 60, '2025-10-05 02:30'],
    ['2026-04-05 01:00', 0, 90, '2026-04-05 02:30'],
    // Dragged over to the day of the change and down.
    ['2025-03-29 01:30', 1, 120, '2025-03-30 03:30'],
  ])('%s moved %i days and %i minutes reads %s', (start, days, minutes, want) => {
    const occ = occurrence(start);
    expect(reads(movedStart(occ, days, minutes))).toBe(want);
    expect(reads(movedOccurrenceAt(occ, days, minutes))).toBe(want);
  });

  it('a series keeps its first day and takes the clock time the occurrence was dragged to', () => {
    const occ = occurrence('2025-03-30 01:30', 'daily', '2025-03-01 01:30');
    expect(reads(movedStart(occ, 0, 120))).toBe('2025-03-01 03:30');
    expect(reads(movedOccurrenceAt(occ, 0, 120))).toBe('2025-03-30 03:30');
  });
});

describe('an edge resized over a clock change keeps to the clock', () => {
  it.each([
    ['2025-03-30 01:00', '2025-03-30 01:30', 'end', 120, '2025-03-30 01:00', '2025-03-30 03:30'],
    ['2025-10-26 01:00', '2025-10-26 04:00', 'start', 120, '2025-10-26 03:00', '2025-10-26 04:00'],
    ['2025-10-05 01:00', '2025-10-05 01:30', 'end', 60, '2025-10-05 01:00', '2025-10-05 02:30'],
    ['2026-04-05 00:30', '2026-04-05 01:00', 'end', 90, '2026-04-05 00:30', '2026-04-05 02:30'],
  ] as const)('%s – %s, %s edge %i minutes: %s – %s', (s, e, edge, minutes, wantS, wantE) => {
    const r = resizedRange(local(s).toISOString(), local(e).toISOString(), 60, edge, minutes);
    expect([reads(r.startAt), reads(r.endAt)]).toEqual([wantS, wantE]);
  });
});

describe('a move held in its day counts the day by the clock', () => {
  it.each([
    // Up from 03:30 on the short day reaches 00:00, 210 clock minutes.
    ['2025-03-30 03:30', -300, -210],
    // Down from 22:00 on the long day reaches 23:45, 105 clock minutes.
    ['2025-10-26 22:00', 300, 105],
    ['2025-10-05 03:00', -300, -180],
    ['2026-04-05 22:00', 300, 105],
  ])('from %s, %i minutes are held at %i', (start, dy, want) => {
    expect(holdInDay(local(start).toISOString(), 0, dy)).toBe(want);
  });
});
