// The to-do time popover's working state and what each pick writes. Every change is written at once;
// the closing toast compares the stored fields with those at opening.
import { dayjs } from '../../shell/dates';
import { dayKey, todoHasTime, type TodoRecord } from '../schedule';
import { atDayTime } from './parse';

/** The lengths a to-do may take, in minutes. */
export const DURATION_CHOICES: ReadonlyArray<{ min: number; label: string }> = [
  { min: 0, label: '不占时段' },
  { min: 30, label: '30 分' },
  { min: 60, label: '1 小时' },
  { min: 90, label: '1.5 小时' },
  { min: 120, label: '2 小时' },
];

export interface TodoTimeState {
  /** Day key, or empty for no date. */
  date: string;
  /** "HH:mm", or empty for no time. */
  time: string;
  /** Minutes from due to end; 0 for none. */
  length: number;
  /** Only a time was picked, so the day was taken as today. */
  onlyTime: boolean;
}

export type TodoTimeFields = Pick<TodoRecord, 'dueAt' | 'endAt' | 'allDay'>;

export function todoTimeStateOf(todo: TodoTimeFields): TodoTimeState {
  const timed = todoHasTime(todo);
  const length = todo.dueAt && todo.endAt ? Math.round((Date.parse(todo.endAt) - Date.parse(todo.dueAt)) / 60000) : 0;
  return {
    date: todo.dueAt ? dayKey(todo.dueAt) : '',
    time: timed ? dayjs(todo.dueAt).format('HH:mm') : '',
    length: length > 0 ? length : 0,
    onlyTime: false,
  };
}

/** The fields to write for a state; a field given as undefined is removed from the to-do. */
export function todoTimePatch(s: Pick<TodoTimeState, 'date' | 'time' | 'length'>): TodoTimeFields {
  if (!s.date) return { dueAt: undefined, endAt: undefined, allDay: undefined };
  const due = atDayTime(s.date, s.time);
  const endAt = s.time && s.length > 0 ? due.add(s.length, 'minute').toISOString() : undefined;
  return { dueAt: due.toISOString(), endAt, allDay: !s.time };
}

export function pickDate(s: TodoTimeState, day: string): TodoTimeState {
  return { ...s, date: day, onlyTime: false };
}

/** A time picked or cleared (empty). A time alone dates the to-do today; clearing that again undoes it. */
export function pickTime(s: TodoTimeState, time: string, today: string): TodoTimeState {
  if (!time) {
    if (s.onlyTime) return { date: '', time: '', length: 0, onlyTime: false };
    return { ...s, time: '' };
  }
  if (!s.date) return { ...s, date: today, time, onlyTime: true };
  return { ...s, time };
}

export function pickLength(s: TodoTimeState, min: number): TodoTimeState {
  return { ...s, length: min };
}

export function timeFieldsOf(todo: TodoTimeFields): TodoTimeFields {
  return { dueAt: todo.dueAt, endAt: todo.endAt, allDay: todo.allDay };
}

const sameTime = (a?: string, b?: string) => (a && b ? Date.parse(a) === Date.parse(b) : !a && !b);

export function sameTimeFields(a: TodoTimeFields, b: TodoTimeFields): boolean {
  return sameTime(a.dueAt, b.dueAt) && sameTime(a.endAt, b.endAt) && !!a.allDay === !!b.allDay;
}

export const ONLY_TIME_NOTE = ' —— 你只选了时刻,日子按今天算的';

/** The closing toast for the to-do's stored time fields. */
export function todoTimeToastText(title: string, f: TodoTimeFields, onlyTime: boolean): string {
  if (!f.dueAt) return `「${title}」改回未分配`;
  const due = dayjs(f.dueAt);
  if (f.allDay) return `「${title}」放到 ${due.format('M月D日')},没定时刻`;
  let text = `「${title}」定在 ${due.format('M月D日 HH:mm')}`;
  if (f.endAt) text += ` – ${dayjs(f.endAt).format('HH:mm')}`;
  if (onlyTime) text += ONLY_TIME_NOTE;
  return text;
}
