import { push } from '../toast/toastStore';

export const WRITE_FAILURE_TEXT = '存不进去了 —— 刚才的改动没保存上,先看看磁盘是不是满了';

// One notice per failure episode: from the first failure of any writer until every writer that
// failed has written successfully again.
const failed = new Set<string>();
let noticeShown = false;

export function noteWriteFailure(label: string, error: unknown): void {
  console.error(`[write] ${label} 写盘失败`, error);
  failed.add(label);
  if (!noticeShown) {
    noticeShown = true;
    push({ text: WRITE_FAILURE_TEXT, icon: 'bell' });
  }
}

export function noteWriteSuccess(label: string): void {
  if (failed.size === 0) return;
  failed.delete(label);
  if (failed.size === 0) noticeShown = false;
}
