// The root's hooks for the main window: the native focus-end toast, and a notification for a
// finished pomodoro when the native side did not take that toast.
import type { FocusToastArgs, NotifyReminderArgs } from '../../platform/types';
import { setFocusRecordHook, setFocusToastScheduler, type FocusRecordHook, type FocusToastScheduler } from './hooks';
import { FOCUS_DONE_TEXT, FOCUS_TOAST_BODY, focusEndText } from './model';

export interface FocusNativePort {
  scheduleFocusToast(args: FocusToastArgs): Promise<boolean>;
  cancelFocusToast(): Promise<void>;
  notifyReminder(args: NotifyReminderArgs): Promise<void>;
}

export function createNativeFocusHooks(port: FocusNativePort): { scheduler: FocusToastScheduler; recordHook: FocusRecordHook } {
  // Whether the native side accepted the end toast of the current session.
  let accepted = false;
  // The flag as it stood before the last cancel: the finishing step cancels before the record hook
  // runs, and that cancel must not hide an accepted toast from the hook.
  let acceptedBeforeCancel = false;
  // Answers that arrive after a newer schedule or a cancel are stale and ignored.
  let generation = 0;

  const scheduler: FocusToastScheduler = {
    scheduleFocusDoneToast(at) {
      accepted = false;
      const mine = ++generation;
      port.scheduleFocusToast({ at, title: FOCUS_DONE_TEXT, body: FOCUS_TOAST_BODY }).then(
        (ok) => {
          if (mine === generation) accepted = ok === true;
        },
        (err) => console.warn('[focus] 原生结束提醒没排上', err),
      );
    },
    cancelFocusDoneToast() {
      acceptedBeforeCancel = accepted;
      accepted = false;
      generation++;
      port.cancelFocusToast().catch((err) => console.warn('[focus] 原生结束提醒取消失败', err));
    },
  };

  const recordHook: FocusRecordHook = async (record, endedSession) => {
    if (record.endedBy !== 'done' || !endedSession.byUser || acceptedBeforeCancel) return;
    await port.notifyReminder({
      id: `focus:${record.id}`,
      kind: 'focus',
      title: focusEndText(record),
      body: FOCUS_TOAST_BODY,
      intrusive: false,
    });
  };

  return { scheduler, recordHook };
}

/** Installs both hooks over the platform object (main window only). */
export function installNativeFocusHooks(port: FocusNativePort): void {
  const { scheduler, recordHook } = createNativeFocusHooks(port);
  setFocusToastScheduler(scheduler);
  setFocusRecordHook(recordHook);
}
