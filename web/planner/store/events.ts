// Event actions. An event action on a missing id does nothing, silently.
import { dayjs } from '../../shell/dates';
import { dayKey, type DateLike, type EventRecord } from '../schedule';
import { nextId } from './ids';
import { refuseTooLong } from './limits';
import { toastWithUndo } from './notify';
import { commit, current, merged, nowIso, replaceAt } from './state';
import {
  DAY_FORMAT,
  EVENT_FALLBACK_TITLE,
  MOVE_FORMAT,
  TIME_FORMAT,
  deletedText,
  doneText,
  eventMissingLog,
  movedText,
  occurrenceMovedText,
  skippedText,
  timeSetText,
} from './texts';

const HOUR_MS = 3_600_000;

function indexOf(id: string): number {
  return current().events.findIndex((e) => e.id === id);
}

/** Applies the patch to the event if it is still there; fields given as undefined are removed. */
function patchEvent(id: string, patch: Partial<EventRecord>): boolean {
  const i = indexOf(id);
  if (i < 0) return false;
  const events = current().events;
  commit({ events: replaceAt(events, i, { ...merged(events[i], patch), id }) });
  return true;
}

export function updateEvent(id: string, patch: Partial<EventRecord>): void {
  refuseTooLong(patch);
  const i = indexOf(id);
  if (i < 0) return;
  const events = current().events;
  const next = { ...merged(events[i], patch), id };
  // An all-day event starts at the start of its day.
  if (next.allDay) {
    const dayStart = dayjs(next.startAt).startOf('day');
    if (!dayjs(next.startAt).isSame(dayStart)) next.startAt = dayStart.toISOString();
  }
  commit({ events: replaceAt(events, i, next) });
}

/** `shownAt` is the time the toast names (a moved series names its dragged occurrence); the new start by default. */
export function moveEvent(id: string, startAt: DateLike, shownAt?: DateLike): void {
  const event = current().events.find((e) => e.id === id);
  if (!event) return;
  const start = dayjs(startAt);
  if (start.valueOf() === Date.parse(event.startAt)) return;
  const old = { startAt: event.startAt, endAt: event.endAt };
  const endAt = event.endAt ? start.add(Date.parse(event.endAt) - Date.parse(event.startAt), 'ms').toISOString() : undefined;
  patchEvent(id, { startAt: start.toISOString(), endAt });
  toastWithUndo(movedText(event.title, dayjs(shownAt ?? start).format(MOVE_FORMAT)), 'check', () => void patchEvent(id, old));
}

/** The copy's own end and all-day flag, where the caller set them (the item menu); else the series' length. */
export interface OccurrenceShape {
  endAt?: DateLike | null;
  allDay: boolean;
}

/**
 * Moves one occurrence of a repeating event: the series skips that day and a one-off copy takes the
 * new start, so the rest of the series keeps its time. A one-off event simply moves. An all-day
 * occurrence put at a time becomes an hour at that time, as `setEventTime` makes it.
 */
export function moveOccurrence(id: string, day: DateLike, startAt: DateLike, shape?: OccurrenceShape): void {
  const event = current().events.find((e) => e.id === id);
  if (!event) return;
  if (!event.repeat || event.repeat === 'none') return event.allDay ? setEventTime(id, startAt) : moveEvent(id, startAt);
  const key = dayKey(day);
  if (event.skippedOn?.includes(key)) return;
  const start = dayjs(startAt);
  const span = event.allDay ? HOUR_MS : event.endAt ? Date.parse(event.endAt) - Date.parse(event.startAt) : null;
  const endAt = shape ? (shape.endAt ? dayjs(shape.endAt).toISOString() : undefined) : span === null ? undefined : start.add(span, 'ms').toISOString();
  const allDay = shape ? shape.allDay : false;
  const s = current();
  const copy: EventRecord = {
    ...merged(event, {
      repeat: 'none',
      repeatCustom: undefined,
      doneOn: undefined,
      skippedOn: undefined,
      subtasks: event.subtasks?.map((t) => ({ ...t })),
      ...(event.allDay || allDay ? { allDay } : {}),
    }),
    id: nextId(s),
    startAt: start.toISOString(),
    endAt,
    activity: [...event.activity, { at: nowIso(), text: `从重复日程「${event.title}」的 ${dayjs(day).format(DAY_FORMAT)} 单独移出` }],
  };
  if (copy.endAt === undefined) delete copy.endAt;
  const i = s.events.findIndex((e) => e.id === id);
  const series = { ...event, skippedOn: [...(event.skippedOn ?? []), key] };
  commit({ events: [...replaceAt(s.events, i, series), copy] });
  const text = shape
    ? occurrenceMovedText(event.title, dayjs(day).format(DAY_FORMAT), allDay ? start.format(DAY_FORMAT) + ' 全天' : start.format(MOVE_FORMAT))
    : event.allDay
      ? timeSetText(event.title, start.format(TIME_FORMAT))
      : movedText(event.title, start.format(MOVE_FORMAT));
  toastWithUndo(text, 'check', () => {
    const now = current();
    const events = now.events
      .filter((e) => e.id !== copy.id)
      .map((e) => (e.id === id && e.skippedOn?.includes(key) ? merged(e, { skippedOn: e.skippedOn.filter((d) => d !== key) }) : e));
    commit({ events });
  });
}

export function setEventTime(id: string, at: DateLike): void {
  const event = current().events.find((e) => e.id === id);
  if (!event) return;
  const start = dayjs(at);
  const span = event.endAt && !event.allDay ? Date.parse(event.endAt) - Date.parse(event.startAt) : HOUR_MS;
  const old = { startAt: event.startAt, endAt: event.endAt, allDay: event.allDay };
  patchEvent(id, { startAt: start.toISOString(), endAt: start.add(span, 'ms').toISOString(), allDay: false });
  toastWithUndo(timeSetText(event.title, start.format(TIME_FORMAT)), 'check', () => void patchEvent(id, old));
}

export function toggleEventDone(id: string, day: DateLike): void {
  const event = current().events.find((e) => e.id === id);
  if (!event) return;
  const key = dayKey(day);
  const doneOn = event.doneOn ?? [];
  const wasDone = doneOn.includes(key);
  patchEvent(id, { doneOn: wasDone ? doneOn.filter((d) => d !== key) : [...doneOn, key] });
  if (wasDone) return;
  // Undo opens the day again only while it is still marked done (the user may have un-ticked it).
  toastWithUndo(doneText(event.title || EVENT_FALLBACK_TITLE), 'check', () => {
    const now = current().events.find((e) => e.id === id);
    if (now?.doneOn?.includes(key)) patchEvent(id, { doneOn: now.doneOn.filter((d) => d !== key) });
  });
}

export function skipOccurrence(id: string, day: DateLike): void {
  const event = current().events.find((e) => e.id === id);
  const key = dayKey(day);
  if (!event || event.skippedOn?.includes(key)) return;
  patchEvent(id, { skippedOn: [...(event.skippedOn ?? []), key] });
  toastWithUndo(skippedText(dayjs(day).format(DAY_FORMAT), event.title), 'undo', () => {
    const now = current().events.find((e) => e.id === id);
    if (now?.skippedOn?.includes(key)) patchEvent(id, { skippedOn: now.skippedOn.filter((d) => d !== key) });
  });
}

function removeEvent(id: string): EventRecord | null {
  const i = indexOf(id);
  if (i < 0) return null;
  const events = current().events;
  const removed = events[i];
  commit({ events: events.filter((_, j) => j !== i) });
  return removed;
}

export function deleteEvent(id: string, options: { silent?: boolean } = {}): void {
  const removed = removeEvent(id);
  if (!removed || options.silent) return;
  toastWithUndo(deletedText(removed.title), 'undo', () => {
    // An event that came back meanwhile (sync, the assistant) is not doubled.
    if (indexOf(id) >= 0) return;
    commit({ events: [...current().events, removed] });
  });
}

/** Puts a whole event record back under its own id (undo of a delete); false when that id is taken. */
export function restoreEventExact(record: EventRecord): boolean {
  if (indexOf(record.id) >= 0) return false;
  commit({ events: [...current().events, record] });
  return true;
}

export function undoCreateEvent(id: string): EventRecord | null {
  const removed = removeEvent(id);
  if (!removed) console.warn(eventMissingLog(id));
  return removed;
}

