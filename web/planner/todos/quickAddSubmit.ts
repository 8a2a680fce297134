// What the to-do list's quick-add line does with a submitted text.
import { dayjs } from '../../shell/dates';
import { TIME_ONLY_TEXT, parseTodoInput } from '../../assistant/input/classifyInput';
import { push, type ToastAction } from '../../shell/toast/toastStore';
import { parseQuickAdd } from '../quickAdd';
import { repeatLabelOf } from '../schedule';
import { useSchedule } from '../store';

export const ADDED_TOAST_MS = 8000;
export const TIME_ONLY_TOAST_MS = 6000;
export const UNDONE_ADD_TEXT = '撤销了 —— 那条就当没加过';
/** Added to the toast of a line that asked for a repeat: the to-do is due on its first occurrence only. */
export const NO_REPEAT_SUFFIX = ' · 待办不重复';
export const MAKE_SERIES_LABEL = '改成重复日程';
export const madeSeriesText = (label: string, title: string) => `改成了重复日程 —— ${label} ${title}`;

export function addedText(title: string, dueAt?: string): string {
  return dueAt ? `加好了 —— ${dayjs(dueAt).format('M月D日 HH:mm')} ${title}` : `加好了 —— 未安排 ${title}`;
}

export type QuickAddOutcome = 'empty' | 'onlyTime' | 'added';

/** Adds the typed to-do; the caller empties its input only on "added". */
export function submitQuickAdd(text: string): QuickAddOutcome {
  const t = text.trim();
  if (!t) return 'empty';
  const { draft, onlyTime, repeat } = parseTodoInput(t);
  if (onlyTime) {
    push({ text: TIME_ONLY_TEXT, icon: 'undo', ttl: TIME_ONLY_TOAST_MS });
    return 'onlyTime';
  }
  const id = useSchedule.addDraft(draft, { kind: 'manual', at: new Date().toISOString() });
  const actions: ToastAction[] = [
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
  ];
  // A to-do does not repeat: the line's repeat is offered as a repeating event in its place.
  if (repeat) actions.push({ label: MAKE_SERIES_LABEL, onAction: () => makeSeries(t, id) });
  push({
    text: addedText(draft.title, draft.dueAt) + (repeat ? NO_REPEAT_SUFFIX : ''),
    icon: 'check',
    holdMs: ADDED_TOAST_MS,
    actions,
  });
  return 'added';
}

/** Replaces the to-do a repeat line made with the repeating event the line asks for. */
function makeSeries(text: string, todoId: string): void {
  if (!useSchedule.undoCreateTodo(todoId)) return;
  const event = parseQuickAdd(text);
  useSchedule.addDraft(event, { kind: 'manual', at: new Date().toISOString() });
  const label = repeatLabelOf({ repeat: event.repeat ?? 'none', repeatCustom: event.repeatCustom, startAt: event.startAt! });
  push({ text: madeSeriesText(label, event.title), icon: 'check' });
}
