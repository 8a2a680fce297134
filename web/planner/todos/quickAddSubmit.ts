// What the to-do list's quick-add line does with a submitted text.
import { dayjs } from '../../shell/dates';
import { TIME_ONLY_TEXT, parseTodoInput } from '../../assistant/input/classifyInput';
import { push } from '../../shell/toast/toastStore';
import { useSchedule } from '../store';

export const ADDED_TOAST_MS = 8000;
export const TIME_ONLY_TOAST_MS = 6000;
export const UNDONE_ADD_TEXT = '撤销了 —— 那条就当没加过';

export function addedText(title: string, dueAt?: string): string {
  return dueAt ? `加好了 —— ${dayjs(dueAt).format('M月D日 HH:mm')} ${title}` : `加好了 —— 未安排 ${title}`;
}

export type QuickAddOutcome = 'empty' | 'onlyTime' | 'added';

/** Adds the typed to-do; the caller empties its input only on "added". */
export function submitQuickAdd(text: string): QuickAddOutcome {
  const t = text.trim();
  if (!t) return 'empty';
  const { draft, onlyTime } = parseTodoInput(t);
  if (onlyTime) {
    push({ text: TIME_ONLY_TEXT, icon: 'undo', ttl: TIME_ONLY_TOAST_MS });
    return 'onlyTime';
  }
  const id = useSchedule.addDraft(draft, { kind: 'manual', at: new Date().toISOString() });
  push({
    text: addedText(draft.title, draft.dueAt),
    icon: 'check',
    holdMs: ADDED_TOAST_MS,
    actions: [
      {
        label: '撤销',
        undo: true,
        onAction: () => {
          const removed = useSchedule.undoCreateTodo(id);
          if (!removed) return;
          push({
            text: UNDONE_ADD_TEXT,
            icon: 'check',
            actions: [{ label: '恢复', onAction: () => useSchedule.restoreTodoExact(removed) }],
          });
        },
      },
    ],
  });
  return 'added';
}
