// What the install flow and the download block say.
export const LOCAL_AI_READY_TOAST = '离线 AI 组件已就绪,断网也能聊了';
export const LOCAL_AI_FAILED_PREFIX = '离线组件下载失败:';
export const LOCAL_AI_FAILED_NO_REASON = '请稍后重试';
export const LOCAL_AI_FAILED_SUFFIX = '(已下载的部分会保留,重试可续传)';
export const LOCAL_AI_SIZE_TEXT = '约 700 MB';

export const DOWNLOAD_NOTE = '下载在后台进行,可以继续用 Mivo;完成后离线也能对话。';

export function installFailedText(reason: string): string {
  return LOCAL_AI_FAILED_PREFIX + (reason || LOCAL_AI_FAILED_NO_REASON) + LOCAL_AI_FAILED_SUFFIX;
}

/** The download block's title for the stage being downloaded. */
export function downloadTitle(stage: string): string {
  if (stage === 'runtime') return '正在下载离线引擎';
  if (stage === 'model') return '正在下载 AI 模型';
  return '正在准备离线组件';
}

/**
 * The percent as shown: "…" while it is unknown, which is also the case before the first progress
 * event (the install starts the store at 0, but nothing has been measured yet) and for a download
 * whose size the server never announced.
 */
export function downloadPercentText(pct: number, stage: string): string {
  return pct < 0 || stage === '' ? '…' : `${Math.min(100, Math.max(0, Math.round(pct)))}%`;
}

/** Said instead of any download offer in a build that was given no model to download. */
export const NO_OFFLINE_MODEL_TEXT = '这个构建没有带离线模型,不能下载;断网时只能按固定规则记日程和待办';
export const NO_OFFLINE_MODEL_BADGE = '未开通';

/** The "离线模式" row's description; `downloadable` false: this build has no model to offer. */
export function localModeDescription(busy: boolean, ready: boolean, downloadable = true): string {
  if (busy) return '下载中…';
  if (ready) return '已就绪 · 断网时自动接管,对话继续';
  if (!downloadable) return NO_OFFLINE_MODEL_TEXT;
  return `未下载(${LOCAL_AI_SIZE_TEXT});下载后断网也能聊`;
}
