// The events as an iCalendar text. Times are written as the user sees them: a timed event in
// floating local time (so its repeats land on the same local weekdays and month days as in the app),
// an all-day event as dates; only the stamp is UTC.
import { dayjs } from '../../shell/dates';
import type { EventRecord, RepeatCustom } from '../../planner/schedule';

export const UID_DOMAIN = 'mivo.local';
export const DEFAULT_ALARM_MIN = 15;
const WEEKDAY = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

const pad = (n: number, w = 2) => String(n).padStart(w, '0');

/** UTC in the basic form: 20260310T020000Z. */
export function utcStamp(at: Date): string {
  return `${pad(at.getUTCFullYear(), 4)}${pad(at.getUTCMonth() + 1)}${pad(at.getUTCDate())}T${pad(at.getUTCHours())}${pad(at.getUTCMinutes())}${pad(at.getUTCSeconds())}Z`;
}

/** Local wall-clock time without a zone: 20260310T100000. */
export function floatingStamp(at: Date): string {
  return `${pad(at.getFullYear(), 4)}${pad(at.getMonth() + 1)}${pad(at.getDate())}T${pad(at.getHours())}${pad(at.getMinutes())}${pad(at.getSeconds())}`;
}

/** A local date: 20260310. */
export function dateStamp(at: Date): string {
  return `${pad(at.getFullYear(), 4)}${pad(at.getMonth() + 1)}${pad(at.getDate())}`;
}

/** Backslash, ";", "," and every line break (CR LF, LF or a lone CR) escaped. */
export function escapeIcsText(text: string): string {
  return text
    .replace(/\\/g, '\\\\')
    .replace(/;/g, '\\;')
    .replace(/,/g, '\\,')
    .replace(/\r\n|\n|\r/g, '\\n');
}

// The app's weeks begin on the locale's first day; the rule must count weeks the same way.
function weekStartCode(): string {
  const ws = (dayjs as unknown as { Ls: Record<string, { weekStart?: number }> }).Ls[dayjs.locale()]?.weekStart ?? 0;
  return WEEKDAY[ws];
}

function untilPart(rule: RepeatCustom, allDay: boolean): string | null {
  const until = rule.until;
  if (until?.kind === 'count') return 'COUNT=' + Math.max(1, Math.floor(Number(until.count)) || 1);
  if (until?.kind === 'date') {
    const day = dayjs(until.date);
    if (!day.isValid()) return null;
    return 'UNTIL=' + (allDay ? dateStamp(day.toDate()) : floatingStamp(day.hour(23).minute(59).second(59).toDate()));
  }
  return null;
}

/** The RRULE value of an event's repeat, or null when it does not repeat. */
export function rruleOf(event: Pick<EventRecord, 'repeat' | 'repeatCustom' | 'allDay'>): string | null {
  switch (event.repeat) {
    case 'daily':
      return 'FREQ=DAILY';
    case 'weekdays':
      return 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR';
    case 'weekly':
      return 'FREQ=WEEKLY';
    case 'monthly':
      return 'FREQ=MONTHLY';
    case 'custom': {
      const rule = event.repeatCustom;
      if (!rule) return null;
      const every = Math.floor(Number(rule.every)) >= 1 ? Math.floor(Number(rule.every)) : 1;
      const parts: string[] = [];
      if (rule.unit === 'month') {
        parts.push('FREQ=MONTHLY', 'INTERVAL=' + every);
        if (typeof rule.monthDay === 'number') parts.push('BYMONTHDAY=' + rule.monthDay);
      } else {
        parts.push('FREQ=WEEKLY', 'INTERVAL=' + every);
        const days = (rule.weekdays ?? []).filter((d) => Number.isInteger(d) && d >= 0 && d <= 6);
        if (days.length) parts.push('BYDAY=' + days.map((d) => WEEKDAY[d]).join(','));
        const wkst = weekStartCode();
        if (wkst !== 'MO') parts.push('WKST=' + wkst);
      }
      const until = untilPart(rule, event.allDay === true);
      if (until) parts.push(until);
      return parts.join(';');
    }
    default:
      return null;
  }
}

// An all-day event ends on the day after its last day; an end at midnight already is that day.
function allDayEnd(start: dayjs.Dayjs, endAt: string | undefined): Date {
  const end = endAt ? dayjs(endAt) : null;
  if (!end || !end.isValid() || !end.isAfter(start)) return start.add(1, 'day').toDate();
  return (end.isSame(end.startOf('day')) ? end : end.startOf('day').add(1, 'day')).toDate();
}

function eventLines(e: EventRecord, stamp: string): string[] {
  const start = dayjs(e.startAt);
  if (!start.isValid()) return [];
  const allDay = e.allDay === true;
  const lines = ['BEGIN:VEVENT', `UID:${e.id}@${UID_DOMAIN}`, `DTSTAMP:${stamp}`];
  if (allDay) {
    const day = start.startOf('day');
    lines.push(`DTSTART;VALUE=DATE:${dateStamp(day.toDate())}`, `DTEND;VALUE=DATE:${dateStamp(allDayEnd(day, e.endAt))}`);
  } else {
    lines.push(`DTSTART:${floatingStamp(start.toDate())}`);
    const end = e.endAt ? dayjs(e.endAt) : null;
    if (end?.isValid()) lines.push(`DTEND:${floatingStamp(end.toDate())}`);
  }
  lines.push(`SUMMARY:${escapeIcsText(e.title ?? '')}`);
  if (e.location) lines.push(`LOCATION:${escapeIcsText(e.location)}`);
  if (e.note) lines.push(`DESCRIPTION:${escapeIcsText(e.note)}`);
  const rule = rruleOf(e);
  if (rule) {
    lines.push(`RRULE:${rule}`);
    // Skipped occurrences stay skipped in the calendar that imports them.
    for (const key of e.skippedOn ?? []) {
      const day = dayjs(key);
      if (!day.isValid()) continue;
      lines.push(
        allDay
          ? `EXDATE;VALUE=DATE:${dateStamp(day.toDate())}`
          : `EXDATE:${floatingStamp(day.hour(start.hour()).minute(start.minute()).second(start.second()).toDate())}`,
      );
    }
  }
  const lead = typeof e.remindBeforeMin === 'number' && Number.isFinite(e.remindBeforeMin) ? Math.max(0, Math.round(e.remindBeforeMin)) : DEFAULT_ALARM_MIN;
  lines.push('BEGIN:VALARM', `TRIGGER:-PT${lead}M`, 'ACTION:DISPLAY', `DESCRIPTION:${escapeIcsText(e.title ?? '')}`, 'END:VALARM', 'END:VEVENT');
  return lines;
}

export function buildIcs(events: readonly EventRecord[], now: Date = new Date()): string {
  const stamp = utcStamp(now);
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Mivo//Mivo Desktop//CN', 'CALSCALE:GREGORIAN'];
  for (const e of events) if (e && typeof e === 'object') lines.push(...eventLines(e, stamp));
  lines.push('END:VCALENDAR');
  return lines.join('\r\n');
}
