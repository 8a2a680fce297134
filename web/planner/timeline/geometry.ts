// Pure geometry of the timelines: which hours show, where a time sits, how a pointer distance
// becomes minutes or days. No DOM here, so all of it is tested by tables.
import { dayjs } from '../../shell/dates';
import type { Dayjs } from 'dayjs';
import type { DateLike } from '../schedule';
import { DEFAULT_FROM_HOUR, DEFAULT_TO_HOUR, DRAG_THRESHOLD_PX, SNAP_MINUTES } from './constants';

export type HourRange = [from: number, to: number];

/** A time range on a timeline (an occurrence, a slot, a timed to-do): its end is read against its start's day. */
export interface TimeSpan {
  startAt?: string | null;
  endAt?: string | null;
}

export type FitEntry = DateLike | TimeSpan | null | undefined;

const MINUTES_PER_DAY = 24 * 60;
const DAY_MS = 86_400_000;

/**
 * Minutes on the clock from the start of `base`'s day to `t`: hour × 60 + minute, plus a whole day
 * for each calendar day `t` lies after it. The hour grid is drawn by the clock, and on a day whose
 * clocks change the elapsed minutes since midnight are an hour more or less than that.
 */
export function clockMinutes(base: Dayjs, t: Dayjs): number {
  const days = Math.round((Date.UTC(t.year(), t.month(), t.date()) - Date.UTC(base.year(), base.month(), base.date())) / DAY_MS);
  return days * MINUTES_PER_DAY + t.hour() * 60 + t.minute() + t.second() / 60 + t.millisecond() / 60_000;
}

/** The time `minutes` after 00:00 of `day` read on the clock (past 24:00 on the following days). */
export function atClock(day: DateLike, minutes: number): Dayjs {
  const d = dayjs(day);
  return dayjs(new Date(d.year(), d.month(), d.date(), 0, minutes));
}

/**
 * `t` moved `days` calendar days and `minutes` on the clock: what a drag over the grid means. Across
 * a clock change the real time moved differently (01:30 dragged two hours down on the night the
 * clocks go forward is 03:30, one hour later); a time the clock skips lands just after the gap.
 */
export function clockShift(t: DateLike, days: number, minutes: number): Dayjs {
  const d = dayjs(t);
  return dayjs(new Date(d.year(), d.month(), d.date() + days, d.hour(), d.minute() + minutes, d.second(), d.millisecond()));
}

function isSpan(entry: FitEntry): entry is TimeSpan {
  return typeof entry === 'object' && entry !== null && !(entry instanceof Date) && !dayjs.isDayjs(entry);
}

function valid(time: DateLike | null | undefined): Dayjs | null {
  if (time === null || time === undefined || time === '') return null;
  const d = dayjs(time);
  return d.isValid() ? d : null;
}

/**
 * The whole hours [from, to] a timeline shows: 08 to 22, widened to hold every given time by its
 * clock hour and minute. A span's end is measured from its start's midnight and held at 24:00, so
 * an event that runs past midnight stretches the range to the bottom of the day instead of pulling
 * it open down to its small end hour (which a lone end time read by the clock would do).
 */
export function fitHourRange(entries: readonly FitEntry[]): HourRange {
  let from = DEFAULT_FROM_HOUR;
  let to = DEFAULT_TO_HOUR;
  const widen = (minutes: number) => {
    const h = Math.floor(minutes / 60);
    from = Math.min(from, h);
    to = Math.max(to, minutes % 60 > 0 ? h + 1 : h);
  };
  for (const entry of entries) {
    if (isSpan(entry)) {
      const start = valid(entry.startAt);
      const end = valid(entry.endAt);
      if (start) widen(start.hour() * 60 + start.minute());
      if (end) {
        const minutes = Math.floor(clockMinutes(start ?? end, end));
        // An end before its start's day (a broken record) says nothing about the hours.
        if (minutes >= 0) {
          const capped = Math.min(minutes, MINUTES_PER_DAY);
          to = Math.max(to, Math.ceil(capped / 60));
        }
      }
    } else {
      const t = valid(entry);
      if (t) widen(t.hour() * 60 + t.minute());
    }
  }
  from = Math.max(0, from);
  return [from, Math.min(24, Math.max(to, from + 1))];
}

/**
 * The range two fits together hold: every fit starts from the default hours and only widens, so
 * fitting two lists of times apart and joining the ranges is fitting them as one list.
 */
export function joinHourRanges(a: HourRange, b: HourRange): HourRange {
  return [Math.min(a[0], b[0]), Math.max(a[1], b[1])];
}

/** Pixels from the top of a timeline starting at `from`, by the time's clock hour and minute alone. */
export function timeToY(time: DateLike, from: number, hourH: number): number {
  const t = dayjs(time);
  return (t.hour() - from + t.minute() / 60) * hourH;
}

/** A vertical distance as whole quarter hours, in minutes. */
export function snapMinutes(dy: number, hourH: number): number {
  if (!(hourH > 0)) return 0;
  return Math.round(dy / (hourH / 4)) * SNAP_MINUTES || 0;
}

/** The quarter hour at `y` pixels below the top of a timeline that starts at `from` on `day`. */
export function snapTimeAt(day: DateLike, y: number, from: number, hourH: number): Dayjs {
  const minutes = hourH > 0 ? Math.round((y / hourH) * 4) * SNAP_MINUTES : 0;
  return atClock(day, from * 60 + minutes);
}

export interface DayShiftOptions {
  /** Pixels per day column; none or 0 means the blocks cannot change day. */
  colWidth?: () => number;
  /** Largest shift either way; unlimited when absent. */
  maxDayShift?: number;
}

/** Whole days a horizontal drag moves a block, held to ±maxDayShift. */
export function dayShiftOf(dx: number, _dy: number, canChangeDay: boolean, opts: DayShiftOptions): number {
  const width = opts.colWidth?.() ?? 0;
  if (!canChangeDay || !(width > 0)) return 0;
  let days = Math.round(dx / width);
  const max = opts.maxDayShift;
  if (max !== undefined && max >= 0) days = Math.max(-max, Math.min(max, days));
  return days || 0;
}

/**
 * A move drag's minutes held so that the block's new start stays on the day it is dragged to (its
 * own day moved by `dxDays`): dragged down past midnight it would land on the next day, and a
 * series would change weekday and carry its done and skipped days with it.
 */
export function holdInDay(startAt: DateLike, dxDays: number, dyMin: number): number {
  const start = dayjs(startAt).add(dxDays, 'day');
  if (!start.isValid()) return dyMin;
  // Clock minutes, as the grid counts them: a day whose clocks change still runs 00:00 to 24:00 there.
  const sinceStart = start.hour() * 60 + start.minute() + start.second() / 60;
  const untilNext = MINUTES_PER_DAY - sinceStart;
  const lo = -Math.floor(sinceStart / SNAP_MINUTES) * SNAP_MINUTES;
  const hi = Math.ceil(untilNext / SNAP_MINUTES) * SNAP_MINUTES - SNAP_MINUTES;
  return Math.min(hi, Math.max(lo, dyMin)) || 0;
}

/** Whether a pointer `dx`, `dy` from its press point has started a gesture. */
export function passedThreshold(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= DRAG_THRESHOLD_PX;
}

export type Edge = 'start' | 'end';

/** A block's laid-out box while one of its edges is dragged `dMin` minutes; never under a quarter hour. */
export function resizedBox(top: number, height: number, edge: Edge, dMin: number, hourH: number): { top: number; height: number } {
  const d = (dMin / 60) * hourH;
  const quarter = hourH / 4;
  if (edge === 'end') return { top, height: Math.max(height + d, quarter) };
  return { top: top + Math.min(d, height - quarter), height: Math.max(height - d, quarter) };
}

export interface BlockBoxOptions {
  from: number;
  to: number;
  hourH: number;
  /** Length in minutes of an item without an end. */
  defaultMin: number;
  /** Smallest drawn height in pixels. */
  minHeight: number;
  /** Pixels left free under a block so touching blocks stay apart. */
  gap?: number;
}

/**
 * Where a block from `startAt` to `endAt` is drawn: its top held at 0, its end read against its
 * start's day (so an end after midnight is not mistaken for an early hour), and the whole block
 * kept inside the timeline's (to − from) × hourH pixels.
 */
export function blockBox(startAt: DateLike, endAt: DateLike | null | undefined, o: BlockBoxOptions): { top: number; height: number } {
  const start = dayjs(startAt);
  const endD = valid(endAt ?? null);
  return boxAtMinutes(clockMinutes(start, start), endD ? clockMinutes(start, endD) : NaN, o);
}

/** Clock minutes of a moment read on a Date (the same reading as clockMinutes, without a date library). */
function dateMinutes(base: Date, t: Date): number {
  const days = Math.round((Date.UTC(t.getFullYear(), t.getMonth(), t.getDate()) - Date.UTC(base.getFullYear(), base.getMonth(), base.getDate())) / DAY_MS);
  return days * MINUTES_PER_DAY + t.getHours() * 60 + t.getMinutes() + t.getSeconds() / 60 + t.getMilliseconds() / 60_000;
}

/**
 * The start and end (NaN: none) of a block as clock minutes from its start's midnight, from epoch
 * milliseconds: what blockBox reads from a start and an end, for views that hold numbers already.
 */
export function blockMinutes(startMs: number, endMs: number): { startMin: number; endMin: number } {
  const start = new Date(startMs);
  return { startMin: dateMinutes(start, start), endMin: Number.isFinite(endMs) ? dateMinutes(start, new Date(endMs)) : NaN };
}

/** blockBox over clock minutes already read (an end that is NaN or not after the start takes the default length). */
export function boxAtMinutes(startMin: number, endMinGiven: number, o: BlockBoxOptions): { top: number; height: number } {
  const total = Math.max(0, (o.to - o.from) * o.hourH);
  let endMin = Number.isNaN(endMinGiven) ? startMin + o.defaultMin : endMinGiven;
  if (!(endMin > startMin)) endMin = startMin + o.defaultMin;
  const yOf = (min: number) => (min / 60 - o.from) * o.hourH;
  const top = Math.min(Math.max(0, yOf(startMin)), total);
  const bottom = Math.min(yOf(endMin), total);
  let height = Math.max(bottom - top - (o.gap ?? 2), o.minHeight);
  height = Math.min(height, total);
  // A block near the bottom that its minimum height would push out of the timeline moves up instead.
  return { top: Math.max(0, Math.min(top, total - height)), height };
}
