// The exported files read by other programs: the calendar by python-dateutil's RFC 5545 rules (its
// occurrences over a year must be the app's own), the archive by Info-ZIP's unzip.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { dayjs } from '../../shell/dates';
import { occurrencesOn, type EventRecord } from '../../planner/schedule';
import { buildIcs } from './ics';
import { buildStoredZip } from './zip';

const dir = mkdtempSync(join(tmpdir(), 'mivo-export-check-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const FROM = dayjs('2026-01-01T00:00:00+08:00');
const DAYS = 366;

// Starts sit on their rule's own days; several are early in the morning, before 08:00 here, which is
// the previous day in UTC.
const at = (local: string) => new Date(local + '+08:00').toISOString();
const ev = (id: string, startLocal: string, over: Partial<EventRecord>): EventRecord => ({
  id,
  title: id,
  startAt: at(startLocal),
  endAt: new Date(Date.parse(at(startLocal)) + 3600_000).toISOString(),
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...over,
});
const EVENTS: EventRecord[] = [
  ev('once', '2026-02-14T19:00:00', {}),
  ev('daily', '2026-01-05T07:30:00', { repeat: 'daily', skippedOn: ['2026-01-07', '2026-03-01'] }),
  ev('weekdays', '2026-01-05T06:00:00', { repeat: 'weekdays' }),
  ev('weekly', '2026-01-05T07:00:00', { repeat: 'weekly' }),
  ev('monthly31', '2026-01-31T09:00:00', { repeat: 'monthly' }),
  ev('biweekly', '2026-01-05T06:30:00', { repeat: 'custom', repeatCustom: { unit: 'week', every: 2, weekdays: [1, 3], until: { kind: 'count', count: 6 } } }),
  ev('weekend', '2026-01-03T07:00:00', { repeat: 'custom', repeatCustom: { unit: 'week', every: 1, weekdays: [6, 0], until: { kind: 'date', date: '2026-04-30' } } }),
  ev('lastday', '2026-01-31T21:00:00', { repeat: 'custom', repeatCustom: { unit: 'month', every: 1, weekdays: [], monthDay: -1, until: { kind: 'date', date: '2026-09-30' } } }),
  ev('quarterly15', '2026-01-15T05:45:00', { repeat: 'custom', repeatCustom: { unit: 'month', every: 3, weekdays: [], monthDay: 15, until: { kind: 'forever' } } }),
  ev('allday', '2026-03-02T00:00:00', { allDay: true, repeat: 'weekly', endAt: undefined, skippedOn: ['2026-03-16'] }),
  ev('allday-count', '2026-05-01T00:00:00', { allDay: true, repeat: 'custom', repeatCustom: { unit: 'week', every: 1, weekdays: [5], until: { kind: 'count', count: 5 } } }),
];

function ourOccurrences(): Record<string, string[]> {
  const out: Record<string, string[]> = Object.fromEntries(EVENTS.map((e) => [e.id, []]));
  for (let i = 0; i < DAYS; i++) {
    for (const o of occurrencesOn(EVENTS, FROM.add(i, 'day'))) out[o.event.id].push(dayjs(o.startAt).format('YYYY-MM-DD HH:mm'));
  }
  return out;
}

const CHECKER = String.raw`
import json, sys
from datetime import datetime, timedelta
from dateutil.rrule import rrulestr, rruleset

def parse(value, is_date):
    return datetime.strptime(value, '%Y%m%d') if is_date else datetime.strptime(value, '%Y%m%dT%H%M%S')

text = open(sys.argv[1], newline='').read()
assert '\n' not in text.replace('\r\n', ''), 'bare line feed'
lines = text.split('\r\n')
assert lines[0] == 'BEGIN:VCALENDAR' and lines[-1] == 'END:VCALENDAR'
start = datetime(2026, 1, 1)
end = start + timedelta(days=int(sys.argv[2]))
out, ev = {}, None
for line in lines:
    name, _, value = line.partition(':')
    key, *params = name.split(';')
    if line == 'BEGIN:VEVENT':
        ev = {'ex': []}
    elif line == 'END:VEVENT':
        rset = rruleset()
        if 'rule' in ev:
            rset.rrule(rrulestr(ev['rule'], dtstart=ev['start']))
        else:
            rset.rdate(ev['start'])
        for x in ev['ex']:
            rset.exdate(x)
        out[ev['uid']] = [d.strftime('%Y-%m-%d %H:%M') for d in rset.between(start, end, inc=True)]
        ev = None
    elif ev is not None and key == 'UID':
        ev['uid'] = value.split('@')[0]
    elif ev is not None and key == 'DTSTART':
        assert not value.endswith('Z')
        ev['start'] = parse(value, 'VALUE=DATE' in params)
    elif ev is not None and key == 'RRULE':
        ev['rule'] = value
    elif ev is not None and key == 'EXDATE':
        ev['ex'].append(parse(value, 'VALUE=DATE' in params))
print(json.dumps(out))
`;

describe('exported files read by other programs', () => {
  it('the calendar repeats on the same local days as the app, over a year', () => {
    const ics = join(dir, 'events.ics');
    writeFileSync(ics, buildIcs(EVENTS, new Date('2026-01-01T00:00:00Z')));
    writeFileSync(join(dir, 'check.py'), CHECKER);
    const theirs = JSON.parse(execFileSync('/usr/bin/python3', [join(dir, 'check.py'), ics, String(DAYS)], { encoding: 'utf8' }));
    const ours = ourOccurrences();
    expect(ours.daily.length).toBeGreaterThan(300);
    expect(ours.biweekly).toHaveLength(6);
    expect(ours.monthly31).toHaveLength(7);
    expect(theirs).toEqual(ours);
  });

  it('the archive passes unzip -t, names and bytes intact', () => {
    const file = join(dir, 'a.zip');
    const data = new Uint8Array(70_000).map((_, i) => (i * 31) % 256);
    const zip = buildStoredZip(
      [
        { name: 'index.json', data: new TextEncoder().encode('{"app":"mivo"}') },
        { name: 'a1__周报 终稿.pdf', data, mtime: new Date(1975, 0, 2) },
        { name: 'a2__empty', data: new Uint8Array(0) },
      ],
      new Date('2026-03-10T01:00:00Z'),
    );
    writeFileSync(file, zip);
    const tested = execFileSync('unzip', ['-t', file], { encoding: 'utf8' });
    expect(tested).toContain('No errors detected');
    const listed = execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).trim().split('\n');
    expect(listed).toEqual(['index.json', 'a1__周报 终稿.pdf', 'a2__empty']);
    const back = execFileSync('unzip', ['-p', file, 'a1__周报 终稿.pdf']);
    expect(Buffer.compare(back, Buffer.from(data))).toBe(0);
  });
});
