// The range a press-and-drag on blank timeline proposes, and its preview box.
import { dayjs } from '../../shell/dates';
import { SNAP_MINUTES } from './constants';
import { atClock } from './geometry';

export interface CreateState {
  /** Minutes after the timeline's first hour at the press, a multiple of 15. */
  a: number;
  /** The same at the pointer now. */
  b: number;
  /** Day key of the column under the pointer. */
  day: string;
}

export interface CreatePreviewBox {
  dayKey: string;
  top: number;
  height: number;
  label: string;
}

/** A plain click, or a drag shorter than a quarter hour, proposes one hour. */
export const CLICK_CREATE_MINUTES = 60;

/** Start and end of the proposed range, both read on the clock as the hour lines are. */
export function createRange(s: CreateState, from: number): { start: Date; end: Date } {
  const lo = Math.min(s.a, s.b);
  const hi = Math.max(s.a, s.b);
  const length = hi - lo < SNAP_MINUTES ? CLICK_CREATE_MINUTES : hi - lo;
  const start = atClock(s.day, from * 60 + lo);
  return { start: start.toDate(), end: atClock(s.day, from * 60 + lo + length).toDate() };
}

/** The dashed box drawn while the range spans at least a quarter hour. */
export function createPreview(s: CreateState | null, from: number, hourH: number): CreatePreviewBox | null {
  if (!s || Math.abs(s.b - s.a) < SNAP_MINUTES) return null;
  const lo = Math.min(s.a, s.b);
  const hi = Math.max(s.a, s.b);
  const { start, end } = createRange(s, from);
  return {
    dayKey: s.day,
    top: (lo / 60) * hourH,
    height: ((hi - lo) / 60) * hourH,
    label: dayjs(start).format('HH:mm') + ' – ' + dayjs(end).format('HH:mm'),
  };
}
