// What a click on a habit's tick, week cell or today chip does, through the goals store and toasts.
import { push } from '../../../shell/toast/toastStore';
import { checkIn, isFutureDay, neededPerDay, undoCheckIn, type HabitRecord } from '../../goals';
import { dayKey, type DateLike } from '../../schedule';
import { clickAction, fullToastText, monthDay, periodFullText } from './habitsView';

const FULL_TOAST_MS = 6000;
const UNDO_FUTURE_MS = 12000;

/** Removes one check-in of the day; a day to come gets a toast that can write it back. */
export function removeCheckIn(habit: HabitRecord, day: DateLike): void {
  const key = dayKey(day);
  if (undoCheckIn(habit.id, key) !== 'undone') return;
  if (!isFutureDay(key)) return;
  push({
    text: `已取消 ${monthDay(key)} 那次打卡`,
    icon: 'bell',
    holdMs: UNDO_FUTURE_MS,
    actions: [{ label: '撤销', undo: true, onAction: () => checkIn(habit.id, key, { restore: true }) }],
  });
}

/** Applies the click action; `weekRow` marks a click on a day of the week row. */
export function applyClick(habit: HabitRecord, day: DateLike, removeMode: boolean, weekRow = false): void {
  const action = clickAction(habit, day, removeMode);
  if (action === 'add') checkIn(habit.id, day);
  else if (action === 'minus') removeCheckIn(habit, day);
  else if (action === 'full') {
    push({ text: fullToastText(neededPerDay(habit), weekRow ? day : undefined), icon: 'bell', ttl: FULL_TOAST_MS });
  } else if (action === 'periodFull') {
    push({ text: periodFullText(habit.cadence), icon: 'bell', ttl: FULL_TOAST_MS });
  }
}

/** Ctrl, or Cmd on a Mac keyboard, turns a click into a removal. */
export const isRemoveClick = (e: MouseEvent) => e.ctrlKey || e.metaKey;
