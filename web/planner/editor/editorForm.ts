// The event editor's fields, filled from a record, and what saving them writes.
import { dayjs } from '../../shell/dates';
import { push } from '../../shell/toast/toastStore';
import { ITEM_TEXT_MAX } from '../draft';
import { todoHasTime, type EventRecord, type Priority, type RepeatCustom, type RepeatKind, type TodoRecord } from '../schedule';
import { useSchedule } from '../store';
import { atDayTime } from '../timeedit/parse';
import { allDayText, combineDateTimes, editedEventText, END_BEFORE_START_TEXT, endBeforeStart, spanText } from './editorTimes';
import { isWebLink } from './links';
import { addEventWithToast } from './newEvent';

export type EditorTarget = { type: 'event'; item: EventRecord } | { type: 'todo'; item: TodoRecord };

export interface EditorForm {
  title: string;
  /** "YYYY-MM-DD" or empty. */
  date: string;
  /** "HH:mm" or empty. */
  time: string;
  end: string;
  /** The end time is on the day after the start's (a night that crosses midnight). */
  endNextDay: boolean;
  location: string;
  url: string;
  remindBeforeMin: number;
  repeat: RepeatKind;
  repeatCustom?: RepeatCustom;
  priority: Priority;
  note: string;
}

export const FIELD_MAX = { ...ITEM_TEXT_MAX, url: 500 } as const;
export const REMIND_CHOICES = [0, 5, 10, 15, 30, 60];
export const remindLabel = (min: number) => (min === 0 ? '准时' : `提前 ${min} 分钟`);

const EDITED_TOAST_MS = 8000;
/** The start of an event saved without a time. */
export const NEW_EVENT_TIME = '09:00';
const TODO_TIME = '21:00';
/** A new to-do's lead field and an event's priority field are shown but never saved. */
const UNSAVED_LEAD = 15;
const UNSAVED_PRIORITY: Priority = 'mid';

const hm = (iso: string) => dayjs(iso).format('HH:mm');
const day = (iso: string) => dayjs(iso).format('YYYY-MM-DD');
const trimmed = (text: string) => text.trim() || undefined;

export function formOf(target: EditorTarget): EditorForm {
  if (target.type === 'event') {
    const e = target.item;
    // An all-day event shows no time: typing one makes it a timed event.
    const timed = !e.allDay;
    return {
      title: e.title ?? '',
      date: e.startAt ? day(e.startAt) : '',
      time: e.startAt && timed ? hm(e.startAt) : '',
      end: e.endAt && timed ? hm(e.endAt) : '',
      endNextDay: !!e.endAt && timed && day(e.endAt) !== day(e.startAt),
      location: e.location ?? '',
      url: e.url ?? '',
      remindBeforeMin: e.remindBeforeMin ?? UNSAVED_LEAD,
      repeat: e.repeat ?? 'none',
      repeatCustom: e.repeatCustom,
      priority: UNSAVED_PRIORITY,
      note: e.note ?? '',
    };
  }
  const t = target.item;
  return {
    title: t.title ?? '',
    date: t.dueAt ? day(t.dueAt) : '',
    time: t.dueAt && todoHasTime(t) ? hm(t.dueAt) : '',
    end: '',
    endNextDay: false,
    location: '',
    url: '',
    remindBeforeMin: UNSAVED_LEAD,
    repeat: 'none',
    priority: t.priority ?? 'mid',
    note: t.note ?? '',
  };
}

/** The start the repeat picker counts from: the chosen date (today when empty) at the time (09:00 when empty). */
export function repeatAnchor(f: Pick<EditorForm, 'date' | 'time'>): string {
  return atDayTime(f.date || dayjs().format('YYYY-MM-DD'), f.time || NEW_EVENT_TIME).toISOString();
}

/** A link is kept only when it is a web link; anything else is dropped. */
const linkOf = (url: string) => {
  const u = url.trim();
  return u && isWebLink(u) ? u : undefined;
};

export function saveNewEvent(f: EditorForm): string {
  const date = f.date || dayjs().format('YYYY-MM-DD');
  const { startAt, endAt } = combineDateTimes(date, f.time || NEW_EVENT_TIME, f.end, f.endNextDay);
  return addEventWithToast({
    kind: 'event',
    title: f.title.trim() || '新日程',
    startAt,
    endAt,
    location: trimmed(f.location),
    remindBeforeMin: f.remindBeforeMin,
    repeat: f.repeat,
    repeatCustom: f.repeat === 'custom' ? f.repeatCustom : undefined,
    url: linkOf(f.url),
    note: trimmed(f.note),
  });
}

const todoDue = (f: EditorForm) => (f.date ? atDayTime(f.date, f.time || TODO_TIME).toISOString() : undefined);

export function saveNewTodo(f: EditorForm): string {
  return useSchedule.addDraft(
    { kind: 'todo', title: f.title.trim() || '新待办', dueAt: todoDue(f), priority: f.priority, note: trimmed(f.note) },
    { kind: 'manual', at: new Date().toISOString() },
  );
}

type EventChange = Pick<EventRecord, 'title' | 'startAt' | 'endAt' | 'allDay' | 'location' | 'url' | 'remindBeforeMin' | 'repeat' | 'repeatCustom' | 'note'>;

const sameTime = (a?: string, b?: string) => (a ? Date.parse(a) : null) === (b ? Date.parse(b) : null);

/**
 * The names of the fields an edit changed, in the editor's order. Values the form only showed (a
 * lead or repeat the record never had) count as they were shown, so leaving them alone changes nothing.
 */
export function changedFields(before: EventRecord, after: EventChange): string[] {
  const names: string[] = [];
  if (after.title !== before.title) names.push('标题');
  if (!sameTime(before.startAt, after.startAt) || !sameTime(before.endAt, after.endAt) || !!before.allDay !== !!after.allDay) names.push('时间');
  if ((before.location ?? '') !== (after.location ?? '')) names.push('地点');
  if ((before.url ?? '') !== (after.url ?? '')) names.push('链接');
  if ((before.remindBeforeMin ?? UNSAVED_LEAD) !== after.remindBeforeMin) names.push('提醒');
  const rule = (e: EventChange) => ((e.repeat ?? 'none') === 'custom' ? 'custom ' + JSON.stringify(e.repeatCustom ?? null) : (e.repeat ?? 'none'));
  if (rule(before) !== rule(after)) names.push('重复');
  if ((before.note ?? '') !== (after.note ?? '')) names.push('备注');
  return names;
}

/**
 * Saves an edited event and confirms what changed. An all-day event left without a time stays
 * all-day on its (possibly new) day; given a time it becomes a timed event.
 */
export function saveEditedEvent(ev: EventRecord, f: EditorForm): void {
  const date = f.date || day(ev.startAt);
  const title = f.title.trim() || ev.title;
  const common = {
    title,
    location: trimmed(f.location),
    url: linkOf(f.url),
    remindBeforeMin: f.remindBeforeMin,
    repeat: f.repeat,
    repeatCustom: f.repeat === 'custom' ? f.repeatCustom : undefined,
    note: trimmed(f.note),
  };
  let change: EventChange;
  let when: string;
  if (ev.allDay && !f.time) {
    const start = dayjs(date).startOf('day');
    const span = ev.endAt ? Date.parse(ev.endAt) - Date.parse(ev.startAt) : 0;
    change = { ...common, startAt: start.toISOString(), endAt: span > 0 ? start.add(span, 'ms').toISOString() : undefined, allDay: true };
    when = allDayText(start);
  } else {
    const { startAt, endAt } = combineDateTimes(date, f.time || NEW_EVENT_TIME, f.end, f.endNextDay);
    change = { ...common, startAt, endAt, allDay: ev.allDay ? false : undefined };
    when = spanText(startAt, endAt);
  }
  const changed = changedFields(ev, change);
  useSchedule.updateEvent(ev.id, change);
  push({ text: editedEventText(title, changed, when), icon: 'check', ttl: EDITED_TOAST_MS });
}

/** Saves an edited to-do; a block's end moves with its due time, so it never ends before it starts. */
export function saveEditedTodo(td: TodoRecord, f: EditorForm): void {
  const dueAt = todoDue(f);
  let endAt: string | undefined;
  if (dueAt && td.dueAt && td.endAt && f.time) endAt = dayjs(dueAt).add(Date.parse(td.endAt) - Date.parse(td.dueAt), 'ms').toISOString();
  const patch: Partial<TodoRecord> = { title: f.title.trim() || td.title, dueAt, endAt, priority: f.priority, note: trimmed(f.note) };
  // A time typed for a to-do that had only a day gives it that time.
  if (td.allDay && f.time) patch.allDay = false;
  useSchedule.updateTodo(td.id, patch);
}

/** Why the form cannot be saved as it stands, or null. */
export function editorProblem(target: EditorTarget, f: EditorForm): string | null {
  if (target.type !== 'event' || (target.item.allDay && !f.time)) return null;
  return endBeforeStart(f.time || NEW_EVENT_TIME, f.end, f.endNextDay) ? END_BEFORE_START_TEXT : null;
}

/** Saves the form; false (and nothing written) while it has a problem. */
export function saveEditor(target: EditorTarget, isNew: boolean, f: EditorForm): boolean {
  if (editorProblem(target, f)) return false;
  if (target.type === 'event') {
    if (isNew) saveNewEvent(f);
    else saveEditedEvent(target.item, f);
  } else if (isNew) saveNewTodo(f);
  else saveEditedTodo(target.item, f);
  return true;
}

export function deleteFromEditor(target: EditorTarget): void {
  if (target.type === 'event') useSchedule.deleteEvent(target.item.id);
  else useSchedule.deleteTodo(target.item.id);
}

/** Typing past a field's limit is cut there. */
export function cut(text: string, max: number): string {
  return text.length > max ? text.slice(0, max) : text;
}
