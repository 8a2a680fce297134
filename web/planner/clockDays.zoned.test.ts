// Days whose clocks change, under the zone this process runs in (the unit run, then one run per zone
// of the config's zoned projects). Every row checks the same things: the range lookup places a day's
// occurrences where occurrencesOn does, and a block, a snapped pointer and a created range sit on
// the hour grid's own lines.
import { cleanup, render } from '@testing-library/svelte';
import type { Dayjs } from 'dayjs';
import { afterEach, describe, expect, it } from 'vitest';
import { dayjs } from '../shell/dates';
import { expandOccurrences, occurrencesOn, type EventRecord, type RepeatKind } from './schedule';
import HourGrid from './timeline/HourGrid.svelte';
import { blockBox, createRange, fitHourRange, hitDropTarget, snapTimeAt, timeDropAttrs, timeToY } from './timeline';

afterEach(cleanup);

/** Zone → its days, each with how many hours it lasts; Shanghai keeps its clocks and is the control. */
const DAYS: Record<string, [day: string, hours: number][]> = {
  'Asia/Shanghai': [
    ['2025-03-30', 24],
    ['2025-10-26', 24],
  ],
  'Europe/Berlin': [
    ['2025-03-30', 23], // 02:00 → 03:00
    ['2025-10-26', 25], // 03:00 → 02:00
  ],
  'America/Santiago': [
    ['2024-09-08', 23], // no midnight: the day starts at 01:00
    ['2025-04-06', 24], // 00:00 → 23:00 the evening before
  ],
  'Asia/Beirut': [['2025-03-30', 23]],
  'America/Havana': [['2025-03-09', 23]],
  'Africa/Cairo': [['2025-04-25', 23]],
  'America/New_York': [
    ['2025-03-09', 23], // 02:00 → 03:00
    ['2025-11-02', 25], // 02:00 → 01:00
  ],
  'Australia/Lord_Howe': [
    ['2025-04-06', 24.5], // 02:00 → 01:30
    ['2025-10-05', 23.5], // 02:00 → 02:30
  ],
};

const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
const rows = DAYS[zone] ?? [];

it('runs under a zone of the table, and that zone is what the dates use', () => {
  expect(zone).toBe(process.env.TZ);
  expect(Object.keys(DAYS)).toContain(zone);
  for (const [day, hours] of rows) {
    const [y, m, d] = day.split('-').map(Number);
    expect((new Date(y, m - 1, d + 1).getTime() - new Date(y, m - 1, d).getTime()) / 3_600_000, day).toBe(hours);
  }
});

const FROM = 8;
const HOUR_H = 40;

/** The y of each hour line as the hour grid draws it, by its label. */
function gridLines(from: number, to: number): Map<string, number> {
  const { container } = render(HourGrid, { from, to, hourH: HOUR_H, labelW: 34 });
  const labels = [...container.querySelectorAll<HTMLElement>('.label')];
  return new Map(labels.map((l) => [l.textContent!, parseFloat(l.style.top)]));
}

function events(day: string): EventRecord[] {
  const before = dayjs(day).subtract(7, 'day').format('YYYY-MM-DD');
  const ev = (id: string, start: string, end: string | undefined, repeat: RepeatKind): EventRecord => ({
    id,
    title: id,
    startAt: dayjs(start).toISOString(),
    endAt: end ? dayjs(end).toISOString() : undefined,
    remindBeforeMin: 0,
    repeat,
    activity: [],
  });
  return [
    ev('daily-0930', `${before}T09:30`, `${before}T10:15`, 'daily'),
    ev('weekly-1500', `${before}T15:00`, undefined, 'weekly'),
    ev('once-0900', `${day}T09:00`, `${day}T10:30`, 'none'),
    ev('daily-2330', `${before}T23:30`, `${before}T23:45`, 'daily'),
    ev('daily-0100', `${before}T01:00`, `${before}T02:00`, 'daily'),
  ];
}

const shape = (list: ReturnType<typeof occurrencesOn>) => list.map((o) => [o.event.id, o.startAt, o.endAt ?? null]);
const hm = (t: Date | string | Dayjs) => dayjs(t).format('YYYY-MM-DD HH:mm');

describe.each(rows)(`${zone}, %s`, (day) => {
  it('the range lookup gives the occurrences occurrencesOn gives, at their clock times', () => {
    const list = events(day);
    const from = dayjs(day).subtract(3, 'day');
    const range = expandOccurrences(list, from, 7);
    for (let i = 0; i < 7; i++) {
      const d = from.add(i, 'day');
      expect(shape(range.on(d)), d.format('YYYY-MM-DD')).toEqual(shape(occurrencesOn(list, d)));
    }
    const times = range.on(day).map((o) => [o.event.id, dayjs(o.startAt).format('HH:mm')]);
    expect(times).toEqual(
      expect.arrayContaining([
        ['once-0900', '09:00'],
        ['daily-0930', '09:30'],
        ['weekly-1500', '15:00'],
        ['daily-2330', '23:30'],
      ]),
    );
  });

  it('blocks, the now line and the drop line sit on the hour lines', () => {
    const lines = gridLines(FROM, 24);
    const box = (start: string, end?: string) =>
      blockBox(dayjs(`${day}T${start}`).toISOString(), end ? dayjs(end.includes('T') ? end : `${day}T${end}`).toISOString() : null, {
        from: FROM,
        to: 24,
        hourH: HOUR_H,
        defaultMin: 45,
        minHeight: 20,
        gap: 0,
      });
    expect(box('09:00', '10:30')).toEqual({ top: lines.get('09'), height: lines.get('10')! + HOUR_H / 2 - lines.get('09')! });
    expect(box('15:00').top).toBe(lines.get('15'));
    expect(box('15:00').height).toBe((45 / 60) * HOUR_H);
    // An end after midnight runs to the bottom of the day.
    const late = box('22:00', dayjs(day).add(1, 'day').format('YYYY-MM-DD') + 'T01:00');
    expect(late.top + late.height).toBe(lines.get('24'));
    expect(timeToY(dayjs(`${day}T09:00`), FROM, HOUR_H)).toBe(lines.get('09'));
    // An end at 22:30 opens the range down to the 23 line.
    expect(fitHourRange([{ startAt: dayjs(`${day}T21:00`).toISOString(), endAt: dayjs(`${day}T22:30`).toISOString() }])).toEqual([8, 23]);
  });

  it('a pointer on an hour line snaps to that hour, for a click and for a drop', () => {
    const lines = gridLines(FROM, 22);
    for (const h of ['09', '10', '15', '21']) {
      expect(hm(snapTimeAt(day, lines.get(h)!, FROM, HOUR_H))).toBe(`${day} ${h}:00`);
    }
    // A to-do dropped on the 15:00 line of this day's column.
    const column = document.createElement('div');
    for (const [k, v] of Object.entries(timeDropAttrs(day, FROM, HOUR_H))) column.setAttribute(k, v);
    document.body.appendChild(column);
    column.getBoundingClientRect = () => ({ top: 100 }) as DOMRect;
    const hit = hitDropTarget(50, 100 + lines.get('15')!, null, () => [column]);
    expect(hit?.target.kind === 'time' && hm(hit.target.at)).toBe(`${day} 15:00`);
    column.remove();
  });

  it('a click on an hour line proposes that hour to the next; a drag between two lines spans them', () => {
    const lines = gridLines(FROM, 22);
    const q = (h: string) => (lines.get(h)! / HOUR_H) * 60;
    const click = createRange({ a: q('10'), b: q('10'), day }, FROM);
    expect([hm(click.start), hm(click.end)]).toEqual([`${day} 10:00`, `${day} 11:00`]);
    const drag = createRange({ a: q('15'), b: q('12'), day }, FROM);
    expect([hm(drag.start), hm(drag.end)]).toEqual([`${day} 12:00`, `${day} 15:00`]);
    // From the top of the day: the range is still read by the clock.
    const early = createRange({ a: 60, b: 4 * 60, day }, 0);
    expect([hm(early.start), hm(early.end)]).toEqual([`${day} 01:00`, `${day} 04:00`]);
  });
});
