// The time chip's words for a to-do's due time.
import type { Dayjs } from 'dayjs';
import { dayjs } from '../../shell/dates';
import { todoHasTime, type TodoRecord } from '../schedule';

const MIN = 60_000;
const HOUR = 60 * MIN;

/** "今天", "明天", "昨天", "M月D日" within this year, else "YYYY年M月D日". */
export function dayLabel(day: Dayjs, now: Dayjs = dayjs()): string {
  const today = now.startOf('day');
  const d = day.startOf('day');
  const diff = d.diff(today, 'day');
  if (diff === 0) return '今天';
  if (diff === 1) return '明天';
  if (diff === -1) return '昨天';
  return d.year() === now.year() ? d.format('M月D日') : d.format('YYYY年M月D日');
}

/** How long ago a due time passed: minutes (at least 1) under an hour, hours under 48, else days. */
export function passedText(dueMs: number, nowMs: number): string {
  const gone = Math.max(0, nowMs - dueMs);
  if (gone < HOUR) return `已过 ${Math.max(1, Math.floor(gone / MIN))} 分钟`;
  if (gone < 48 * HOUR) return `已过 ${Math.floor(gone / HOUR)} 小时`;
  return `已过 ${Math.floor(gone / (24 * HOUR))} 天`;
}

export function dueText(todo: Pick<TodoRecord, 'dueAt' | 'allDay'>, overdue: boolean, now: Dayjs = dayjs()): string {
  if (!todo.dueAt) return '未分配';
  const due = dayjs(todo.dueAt);
  const label = dayLabel(due, now);
  if (!todoHasTime(todo)) return label;
  const clock = `${label} ${due.format('HH:mm')}`;
  return overdue ? `${clock} · ${passedText(due.valueOf(), now.valueOf())}` : `${clock} 前`;
}

/** The chip of a done to-do: its due as "M月D日 HH:mm", empty without one. */
export function doneDueText(todo: Pick<TodoRecord, 'dueAt'>): string {
  return todo.dueAt ? dayjs(todo.dueAt).format('M月D日 HH:mm') : '';
}
