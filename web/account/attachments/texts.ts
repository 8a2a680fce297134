// The attachment store's own words.
export const WRITER_LABEL = '附件';
export const READ_FAILED_LOG = '[attachments] 读取失败,本次进入只读';
export const NOT_HYDRATED_LOG = '[attachments] 还没读完就想写,已拦下';
export const UNDO_LABEL = '撤销';

export const addedActivity = (name: string) => `加了附件「${name}」`;
export const removedActivity = (name: string) => `删了附件「${name}」`;
export const restoredActivity = (name: string) => `撤销了删附件「${name}」`;
export const removedToast = (name: string) => `已删除附件「${name}」`;

export const GC_BUSY = '上一轮还没跑完';
export const GC_SCHEDULE_NOT_READY = '日程还没读完 —— 这会儿「活着的实体」是空的,照它回收会把全部附件删光';
export const GC_META_NOT_READY = '附件元数据还没读完 —— 盘上每个 id 都会显得「没人指着」';
