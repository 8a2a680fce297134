// The two seams through which the window's root reaches the native side: the focus-end toast
// scheduler and the hook called for every written record. Until the root installs them nothing is
// scheduled and nothing is announced.
import type { ActiveFocus, FocusRecord } from './model';

export interface FocusToastScheduler {
  scheduleFocusDoneToast(at: number): void;
  cancelFocusDoneToast(): void;
}

export type FocusRecordHook = (record: FocusRecord, endedSession: ActiveFocus) => void | Promise<void>;

const inert: FocusToastScheduler = {
  scheduleFocusDoneToast() {},
  cancelFocusDoneToast() {},
};

let scheduler: FocusToastScheduler = inert;
let recordHook: FocusRecordHook | null = null;

export function setFocusToastScheduler(next: FocusToastScheduler | null): void {
  scheduler = next ?? inert;
}

export function setFocusRecordHook(hook: FocusRecordHook | null): void {
  recordHook = hook;
}

export function focusToastScheduler(): FocusToastScheduler {
  return scheduler;
}

/** Calls the record hook; its failure must not undo a record that is already written. */
export function callRecordHook(record: FocusRecord, endedSession: ActiveFocus): void {
  if (!recordHook) return;
  try {
    const out = recordHook(record, endedSession);
    if (out && typeof out.then === 'function') out.catch((err) => console.error('[focus] 记录钩子出错', err));
  } catch (err) {
    console.error('[focus] 记录钩子出错', err);
  }
}
