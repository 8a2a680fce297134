// Creating an event by hand (the editor, the item menu's "新建日程"): the store adds it without a
// word, so the caller confirms it, with an undo that deletes it again.
import { push } from '../../shell/toast/toastStore';
import type { ItemDraft } from '../draft';
import { useSchedule } from '../store';
import { newEventText, rangeText } from './editorTimes';

export const NEW_EVENT_TOAST_MS = 8000;

export function addEventWithToast(draft: ItemDraft & { startAt: string }): string {
  const id = useSchedule.addDraft({ ...draft, kind: 'event' }, { kind: 'manual', at: new Date().toISOString() });
  push({
    text: newEventText(draft.title, rangeText(draft.startAt, draft.endAt)),
    icon: 'check',
    ttl: NEW_EVENT_TOAST_MS,
    actions: [{ label: '撤销', undo: true, onAction: () => useSchedule.deleteEvent(id) }],
  });
  return id;
}
