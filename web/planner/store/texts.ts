// The store's own words: console lines, toasts and the undo label.
export const UNDO_LABEL = '撤销';
export const WRITER_LABEL = '日程与待办';

export const READ_FAILED_LOG = '[schedule] 读取失败,本次进入只读,不会写盘';
export const READ_FAILED_TOAST = '读取本地数据失败,这次不会保存改动,请重启看看';
export const READ_FAILED_TOAST_MS = 60000;
export const NOT_HYDRATED_LOG = '[schedule] 还没读完就想写,已拦下——这次写会覆盖掉磁盘上的真数据';
export const NOT_OWNER_LOG =
  '[schedule] 这扇窗不是数据的所有者,这次写已拦下 —— 要写就把这件事交给主窗做(platform.addDraftInMain)';
export const SAVE_FAILED_LOG = '[schedule] 保存失败';
/** What `flushSchedule` rejects with when the save was refused rather than written. */
export const FLUSH_NOT_WRITTEN = '日程与待办这次没有写盘(本窗只读或还没读完)';

export const todoMissingLog = (action: string, id: string) =>
  `[schedule] ${action}:找不到待办 ${id} —— 活列表与垃圾箱里都没有,这一次写入什么都没做`;
export const eventMissingLog = (id: string) => `[schedule] undoCreateEvent: 找不到日程 ${id} —— 这一次什么都没做`;

export const EVENT_FALLBACK_TITLE = '这条日程';
export const PURGE_TOAST_MS = 6000;

export const movedText = (title: string, when: string) => `「${title}」已移到 ${when}`;
/** One occurrence of a series moved on its own: the day it was on, and where it went. */
export const occurrenceMovedText = (title: string, fromDay: string, when: string) => `「${title}」${fromDay}那次改到 ${when},其余照旧`;
export const timeSetText = (title: string, when: string) => `「${title}」定在 ${when}`;
export const doneText = (title: string) => `已完成「${title}」`;
export const skippedText = (day: string, title: string) => `已跳过 ${day} 的「${title}」`;
export const deletedText = (title: string) => `已删除「${title}」`;
export const bucketText = (title: string, label: string) => `「${title}」标为${label}`;
export const postponedAllText = (count: number) => `已把 ${count} 条待办顺延到明天`;
export const trashedText = (title: string) => `「${title}」已移到垃圾箱`;
export const purgedText = (title: string) => `「${title}」已从垃圾箱删掉`;
export const trashEmptiedText = (count: number) => `垃圾箱已清空(${count} 条)`;
export const subtaskRemovedText = (title: string) => `已移除「${title}」`;

// Time formats of the toasts (Chinese locale).
export const MOVE_FORMAT = 'M月D日(ddd)HH:mm';
export const TIME_FORMAT = 'M月D日 HH:mm';
export const DAY_FORMAT = 'M月D日';
