// In a plain browser the mini bar's requests go straight to the schedule store. The store registers
// its actions here when it loads; until then those requests fail rather than pretend to succeed.

export interface ScheduleActions {
  /** Adds the draft and returns the new item's id. */
  addDraft(draft: unknown, source?: unknown): string;
  deleteTodo(id: string): void;
  deleteEvent(id: string): void;
}

let actions: ScheduleActions | null = null;

export function registerScheduleActions(a: ScheduleActions | null): void {
  actions = a;
}

export function scheduleActions(): ScheduleActions | null {
  return actions;
}

export const SCHEDULE_NOT_READY = '日程还没准备好';
