// The about page's actions: the update check's toasts, the feedback channel and the legal pages.
import type { UpdateCheckResult } from '../../platform/types';
import type { ToastOptions } from '../../shell/toast/toastStore';

export const PRODUCT_NAME = 'Mivo';
export const TAGLINE = '说一句话就记下,到点提醒你 —— 住在桌面上的日程与生活助理';
export const BROWSER_VERSION = 'dev(浏览器预览)';

export const NO_CHANNEL_TEXT = '这个构建没有更新通道 —— 新版本请手动下载安装包';
export interface UpdateTexts {
  channelDesc: string;
  channelBadge: string;
  checkDesc: string;
}

/**
 * What the about page says of updates, as this build handles them: only a build given an update
 * address (on a system with the updater) looks for new versions at start.
 */
export function updateTexts(build: { updateChannel: boolean; updater: boolean }): UpdateTexts {
  if (build.updateChannel && build.updater) {
    return {
      channelDesc: '内测通道:功能先到,坑也先到。正式版下载地址随通道开通提供。',
      channelBadge: '内测',
      checkDesc: '启动时自动静默检查;有新版本会提示,下载后重启生效。',
    };
  }
  return {
    channelDesc: '这个构建没有接更新通道,不会收到新版本的推送。正式版下载地址随通道开通提供。',
    channelBadge: '未开通',
    checkDesc: '这个构建不会自动检查更新;新版本请手动下载安装包。',
  };
}

/** Leads the about page's line of measured response times. */
export const PERF_LEAD = '在这台电脑上,从你操作到屏幕变化:';

export const LATEST_TEXT = '已是最新版本';
export const UPDATE_FAILED_TEXT = '更新包校验或下载失败,已中止安装 —— 当前版本不受影响,稍后重试';
export const FEEDBACK_CLOSED_TEXT = '反馈通道未开通';
export const FEEDBACK_SETTING = 'MIVO_FEEDBACK_URL';
export const LEGAL_SETTING = 'MIVO_LEGAL_BASE';

/** Shows what a finished update check found; an offered update applies on its action. */
export function announceUpdate(found: UpdateCheckResult, toast: (o: ToastOptions) => void): void {
  if (found === 'unavailable') return toast({ text: NO_CHANNEL_TEXT, icon: 'bell' });
  if (found === 'latest') return toast({ text: LATEST_TEXT, icon: 'check' });
  toast({
    text: '有新版本 ' + found.version,
    icon: 'bell',
    ttl: 30_000,
    actionLabel: '立即更新',
    onAction: () => {
      void found.apply().catch(() => toast({ text: UPDATE_FAILED_TEXT, icon: 'bell', ttl: 15_000 }));
    },
  });
}

export interface FeedbackDeps {
  url: string;
  open: (url: string) => Promise<void>;
  log: (line: string) => void;
  toast: (o: ToastOptions) => void;
}

/** Without a configured address the user is told the channel is closed, and the log says why. */
export function openFeedback(d: FeedbackDeps): void {
  if (!d.url) {
    d.log('[about] ' + FEEDBACK_SETTING + ' 未配置 —— 用户看到的是「' + FEEDBACK_CLOSED_TEXT + '」');
    d.toast({ text: FEEDBACK_CLOSED_TEXT, icon: 'bell' });
    return;
  }
  void d.open(d.url).catch(() => d.toast({ text: FEEDBACK_CLOSED_TEXT, icon: 'bell' }));
}

export const LEGAL_CLOSED_TEXT = '这个构建没配协议页面的地址 —— 协议和隐私政策随正式版提供';

/** The legal page's full address on the legal host; null when the build names no host. */
export function legalUrl(base: string, page: 'terms' | 'privacy'): string | null {
  const host = base.replace(/\/+$/, '');
  return host ? `${host}/legal/${page}.html` : null;
}
