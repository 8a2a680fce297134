// What the install flow, the download block and a failed start say.
import type { LocalStartFailure } from './runtime';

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

/** Why the offline model is not answering, after a start that gave no server. */
export function startFailureWhy(f: LocalStartFailure): string {
  if (f.kind === 'missing') return '离线模型还没下载';
  if (f.kind === 'timeout') return '离线模型启动超时了';
  if (f.kind === 'memory') return '电脑可用的内存不够,离线模型起不来';
  return `离线模型启动失败(${f.reason})`;
}

/** What the user can do about it. */
export function startFailureRemedy(f: LocalStartFailure): string {
  if (f.kind === 'missing') return `到「设置 → AI 与隐私」下载离线组件(${LOCAL_AI_SIZE_TEXT})就能用`;
  if (f.kind === 'timeout') return '它可能还在加载,等一会儿再发一次';
  if (f.kind === 'memory') return '关掉几个占内存的程序,再发一次';
  return '再发一次会重新启动它';
}
