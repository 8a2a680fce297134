// What the day view's untimed strip shows above its timeline, and how many chips fit on its line.
import type { Dayjs } from 'dayjs';
import { dayKey, occurrencesInRange, perEventsList, todoHasTime, type EventRecord } from '../schedule';
import { openTodosOn, type OpenTodoIndex } from '../todoIndex';

export type UntimedType = 'overdue' | 'untimed' | 'allday';
export interface UntimedEntry {
  kind: 'todo' | 'event';
  id: string;
  title: string;
  type: UntimedType;
  /** Whole hours since an overdue to-do's due time. */
  hours?: number;
}

export const CHIP_GAP = 6;
/** Narrower than the narrowest chip (its grip, tick and padding with one character of title). */
export const MIN_CHIP_WIDTH = 40;
/** Drawn before the strip's width is known: more than a line holds on a wide screen. */
export const FIRST_DRAWN = 48;

/**
 * How many chips to draw at all: no more than the strip's one line could hold, however many the day
 * has. A heavy user's today holds thousands of overdue to-dos, and drawing and measuring a chip for
 * each, to hide all but a few, costs seconds; those past the line are only counted in "+N".
 */
export function drawnCount(width: number, total: number): number {
  const line = width > 0 ? Math.ceil(width / (MIN_CHIP_WIDTH + CHIP_GAP)) + 1 : FIRST_DRAWN;
  return Math.min(total, line);
}

/** On today the to-dos overdue from before today, then the day's to-dos without a time, then its all-day events. */
export function untimedEntries(index: OpenTodoIndex, events: EventRecord[], day: Dayjs, now: Dayjs): UntimedEntry[] {
  const key = dayKey(day);
  const out: UntimedEntry[] = [];
  const todayStart = now.startOf('day').valueOf();
  if (day.isSame(now, 'day')) {
    // Due before today's start is overdue whether it has a time or only a day.
    for (const { todo: t, due } of index.dated) {
      if (due < todayStart) out.push({ kind: 'todo', id: t.id, title: t.title, type: 'overdue', hours: Math.floor((now.valueOf() - due) / 3_600_000) });
    }
  }
  for (const t of openTodosOn(index, key)) {
    if (!todoHasTime(t)) out.push({ kind: 'todo', id: t.id, title: t.title, type: 'untimed' });
  }
  out.push(...allDayEntries(events, day));
  return out;
}

// The day's all-day events, kept per events list and day: a tick changes the to-dos only, and would
// otherwise look through every event again.
const keptAllDay = perEventsList<UntimedEntry[]>(1);

function allDayEntries(events: EventRecord[], day: Dayjs): UntimedEntry[] {
  return keptAllDay(events, dayKey(day), () => {
    const entries: UntimedEntry[] = [];
    for (const o of occurrencesInRange(events, day, 1).on(day)) {
      if (o.event.allDay) entries.push({ kind: 'event', id: o.event.id, title: o.event.title, type: 'allday' });
    }
    return entries;
  });
}

/**
 * How many chips show: counted while their widths plus the gap each fit into the width; all of them
 * when they all fit, else at least one. Null when nothing can be measured yet.
 */
export function fitCount(width: number, chipWidths: number[]): number | null {
  if (!(width > 0) || chipWidths.some((w) => !(w > 0))) return null;
  let used = 0;
  let n = 0;
  for (const w of chipWidths) {
    if (used + w + CHIP_GAP > width) break;
    used += w + CHIP_GAP;
    n++;
  }
  return Math.max(1, n);
}
