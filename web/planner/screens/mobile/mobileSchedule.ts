// The phone schedule view's rules: its week strip (always Monday first) and its texts.
import type { Dayjs } from 'dayjs';
import { dayjs } from '../../../shell/dates';
import type { ItemDraft } from '../../draft';
import { repeatNotKeptSuffix } from '../../quickAdd';
import { dayKey, type DateLike, type TodoRecord } from '../../schedule';

export const WEEKDAY_CHAR = ['日', '一', '二', '三', '四', '五', '六'];

/** The seven days from the Monday on or before the day, whatever the user's week start. */
export function mondayWeek(day: DateLike): Dayjs[] {
  const d = dayjs(day).startOf('day');
  const monday = d.subtract((d.day() + 6) % 7, 'day');
  return Array.from({ length: 7 }, (_, i) => monday.add(i, 'day'));
}

export const stripLabel = (d: Dayjs): string => `${WEEKDAY_CHAR[d.day()]} ${d.date()} 日`;

/** "今日 " done " / " due today, over the to-dos due today. */
export function todayCount(todos: readonly TodoRecord[], now: DateLike): string {
  const key = dayKey(now);
  const due = todos.filter((t) => t.dueAt && dayKey(t.dueAt) === key);
  return `今日 ${due.filter((t) => t.done).length} / ${due.length}`;
}

/** The toast after a quick capture. */
export function capturedText(draft: Pick<ItemDraft, 'title' | 'startAt' | 'dueAt' | 'note'>): string {
  const at = draft.startAt || draft.dueAt;
  const text = at ? `记下了 · ${dayjs(at).format('M月D日 HH:mm')} ${draft.title}` : `记下了 · ${draft.title}`;
  return text + repeatNotKeptSuffix(draft);
}
