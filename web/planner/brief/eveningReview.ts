// The evening review: one sentence on today's to-dos, and how many are still open.
import { dayjs } from '../../shell/dates';
import { dayKey, type TodoRecord } from '../schedule';

export interface EveningReview {
  text: string;
  /** Open to-dos due by the end of today, overdue ones included. */
  undone: number;
}

export function eveningReview(todos: TodoRecord[], now: number = Date.now()): EveningReview {
  const today = dayKey(now);
  const endOfToday = dayjs(now).endOf('day').valueOf();
  const done = todos.filter((t) => t.done && t.doneAt && dayKey(t.doneAt) === today).length;
  const open = todos.filter((t) => !t.done && t.dueAt && Date.parse(t.dueAt) <= endOfToday).length;
  const total = done + open;
  if (total === 0) return { text: '今天没有待办到期。', undone: 0 };
  const tail = open > 0 ? `还有 ${open} 条未完成,要顺延到明天吗?` : '全部清完,漂亮。';
  return { text: `今天完成 ${done}/${total} 项待办。${tail}`, undone: open };
}
