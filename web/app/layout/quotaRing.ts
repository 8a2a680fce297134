import type { QuotaLevel } from './sources';

export const QUOTA_RING_LEVELS: readonly QuotaLevel[] = ['ample', 'half', 'near', 'out'];
export const RING_RADIUS = 15;
export const RING_CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS;

/** What works without an account, depending on whether the local model is installed and ready. */
export function localDataScopeText(localReady: boolean): string {
  return localReady ? '日程、提醒、本机对话' : '日程、提醒';
}

export function quotaTitle(level: QuotaLevel, localReady: boolean): string | undefined {
  switch (level) {
    case 'noaccount':
      return `云端对话 · 还没登录 · 登录之后才有云端额度。${localDataScopeText(localReady)}不受影响 —— 它们不需要账号。点一下去登录`;
    case 'pro':
      return 'Pro · 不限日额';
    case 'ample':
      return '今日云端额度 · 充足';
    case 'half':
      return '今日云端额度 · 过半';
    case 'near':
      return '今日云端额度 · 快用完了';
    case 'out':
      return '今日云端额度 · 已用完';
    default:
      return undefined;
  }
}

/** Length of the arc along the ring: the remaining share, or the whole ring once the quota is used up. */
export function ringArc(level: QuotaLevel, remaining: number | null): number {
  if (level === 'out') return RING_CIRCUMFERENCE;
  const share = Math.max(0, Math.min(1, remaining ?? 0));
  return share * RING_CIRCUMFERENCE;
}

/** The first two characters of the nickname (whole characters, not UTF-16 halves), else "你". */
export function avatarText(nickname: string): string {
  const chars = Array.from(nickname);
  return chars.length ? chars.slice(0, 2).join('') : '你';
}
