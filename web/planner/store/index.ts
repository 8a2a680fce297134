export { useSchedule, type UseSchedule, type ItemKind } from './useSchedule';
export type { ScheduleState, ScheduleLists } from './state';
export { flushSchedule } from './state';
export { TRASH_SCOPE } from './trash';
export { DEFAULT_POSTPONE_VIA, POSTPONE_ALL_VIA } from './todos';
export { SUBTASK_TITLE_MAX, type SubtaskOwner } from './subtasks';
export { WRITER_LABEL, FLUSH_NOT_WRITTEN } from './texts';
