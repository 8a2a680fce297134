// Times in the user's zone. A zone the platform cannot format with is reported once per place and
// zone and replaced by the device's local time, so a receipt or a context line is never lost to it.
import type { TelemetryPort } from '../../ports/types';

export const WEEKDAY_NAMES = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'] as const;

export interface TimeParts {
  year: number;
  month: number;
  day: number;
  /** 0 = Sunday. */
  weekday: number;
  hour: number;
  minute: number;
  /** False when the zone was unusable and these are the device's local parts. */
  zoned: boolean;
}

let sink: Pick<TelemetryPort, 'badTimeZone'> | null = null;
const reported = new Set<string>();
const formatters = new Map<string, Intl.DateTimeFormat | null>();

/** Installs where bad-zone reports go; the tool set and the context assembly call it. */
export function setToolTelemetry(telemetry: Pick<TelemetryPort, 'badTimeZone'> | null | undefined): void {
  sink = telemetry ?? null;
}

/** Reports a zone that cannot be used, once per place and zone for the page's lifetime. */
export function reportBadZone(zone: string, place: string): void {
  const key = place + '\u0000' + zone;
  if (reported.has(key)) return;
  reported.add(key);
  try {
    sink?.badTimeZone(zone, place);
  } catch {
    // A report must never break what is being shown.
  }
}

function formatterFor(zone: string): Intl.DateTimeFormat | null {
  if (formatters.has(zone)) return formatters.get(zone)!;
  let f: Intl.DateTimeFormat | null = null;
  try {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric',
      weekday: 'short',
    });
  } catch {
    f = null;
  }
  formatters.set(zone, f);
  return f;
}

const WEEKDAY_EN: Record<string, number> = { Sun: 0, Mon: 1, Tue: 2, Wed: 3, Thu: 4, Fri: 5, Sat: 6 };

function zonedParts(ms: number, zone: string): (TimeParts & { second: number }) | null {
  if (!zone) return null;
  const f = formatterFor(zone);
  if (!f) return null;
  try {
    const p: Record<string, string> = {};
    for (const part of f.formatToParts(new Date(ms))) p[part.type] = part.value;
    // Some engines write midnight as hour 24 even on a 24-hour clock.
    const hour = Number(p.hour) % 24;
    return {
      year: Number(p.year),
      month: Number(p.month),
      day: Number(p.day),
      weekday: WEEKDAY_EN[p.weekday] ?? new Date(ms).getDay(),
      hour,
      minute: Number(p.minute),
      second: Number(p.second),
      zoned: true,
    };
  } catch {
    return null;
  }
}

export function localParts(ms: number): TimeParts {
  const d = new Date(ms);
  return { year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate(), weekday: d.getDay(), hour: d.getHours(), minute: d.getMinutes(), zoned: false };
}

/** The moment's parts in the zone; the device's local parts (and one report) when the zone is unusable. */
export function partsIn(ms: number, zone: string, place = 'describe.partsIn'): TimeParts {
  const p = zonedParts(ms, zone);
  if (p) {
    const { second: _s, ...parts } = p;
    return parts;
  }
  reportBadZone(zone, place);
  return localParts(ms);
}

/** The zone's offset from UTC at the moment, in whole minutes; null when the zone is unusable. */
export function zoneOffsetMinutes(ms: number, zone: string): number | null {
  const p = zonedParts(ms, zone);
  if (!p) return null;
  const asUtc = Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second);
  const whole = Math.floor(ms / 1000) * 1000;
  return Math.round((asUtc - whole) / 60_000);
}

/** "+08:00", "-05:30", "+00:00". */
export function formatOffset(minutes: number): string {
  const sign = minutes < 0 ? '-' : '+';
  const abs = Math.abs(minutes);
  return sign + String(Math.floor(abs / 60)).padStart(2, '0') + ':' + String(abs % 60).padStart(2, '0');
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "YYYY-MM-DD" of the parts. */
export const isoDay = (p: Pick<TimeParts, 'year' | 'month' | 'day'>) => `${p.year}-${pad(p.month)}-${pad(p.day)}`;

/** Calendar days from the first day to the second (both as parts). */
export function dayDiff(a: Pick<TimeParts, 'year' | 'month' | 'day'>, b: Pick<TimeParts, 'year' | 'month' | 'day'>): number {
  return Math.round((Date.UTC(b.year, b.month - 1, b.day) - Date.UTC(a.year, a.month - 1, a.day)) / 86_400_000);
}

/** The calendar day n days after the parts' day. */
export function addDays(p: Pick<TimeParts, 'year' | 'month' | 'day'>, n: number): { year: number; month: number; day: number; weekday: number } {
  const d = new Date(Date.UTC(p.year, p.month - 1, p.day + n));
  return { year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate(), weekday: d.getUTCDay() };
}
