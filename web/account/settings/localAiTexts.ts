// What the offline model's rows and download block say.

/** The download block's title for the stage being downloaded. */
export function downloadTitle(stage: string): string {
  if (stage === 'runtime') return '正在下载离线引擎';
  if (stage === 'model') return '正在下载 AI 模型';
  return '正在准备离线组件';
}

/** "…" until the first percent of a stage arrives. */
export function downloadPercentText(pct: number, stage: string): string {
  return pct < 0 || stage === '' ? '…' : `${Math.min(100, Math.max(0, Math.round(pct)))}%`;
}

/** The "离线模式" row's description. */
export function localModeDescription(busy: boolean, ready: boolean, size: string): string {
  if (busy) return '下载中…';
  if (ready) return '已就绪 · 断网时自动接管,对话继续';
  return `未下载(${size});下载后断网也能聊`;
}
