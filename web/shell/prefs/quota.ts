// Today's cloud quota and the level the rail and the chat show for it.

export interface Quota {
  /** Today's count of cloud uses. */
  used: number;
  /** Daily call limit; null for none. */
  limit: number | null;
  plan: 'free' | 'pro';
  /** Today's spend, in millionths of a US dollar, when the account reports it. */
  spentMicroUsd?: number;
  dailyBudgetMicroUsd?: number;
}

export type QuotaLevel = 'noaccount' | 'pro' | 'unknown' | 'out' | 'near' | 'half' | 'ample';

export const EMPTY_QUOTA: Readonly<Quota> = Object.freeze({ used: 0, limit: null, plan: 'free' });

/** The levels that draw a quota ring. */
export const QUOTA_RING_LEVELS: readonly QuotaLevel[] = Object.freeze(['ample', 'half', 'near', 'out']);

const isNumber = (v: unknown): v is number => typeof v === 'number' && !Number.isNaN(v);

function share(total: number, use: number): number {
  return total <= 0 ? 0 : Math.max(0, total - use) / total;
}

// The budget figures win over the call count whenever both are there.
function remainingShare(q: Quota): number | null {
  if (q.plan !== 'free') return null;
  if (isNumber(q.dailyBudgetMicroUsd) && isNumber(q.spentMicroUsd)) return share(q.dailyBudgetMicroUsd, q.spentMicroUsd);
  if (q.limit !== null && q.limit !== undefined) return share(q.limit, q.used);
  return null;
}

/** The remaining share of today's quota; null when not signed in or when no share can be told. */
export function quotaRemaining(q: Quota, signedIn: boolean): number | null {
  return signedIn ? remainingShare(q) : null;
}

export function quotaLevel(q: Quota, signedIn: boolean): QuotaLevel {
  if (!signedIn) return 'noaccount';
  if (q.plan === 'pro') return 'pro';
  const r = remainingShare(q);
  if (r === null) return 'unknown';
  if (r === 0) return 'out';
  if (r <= 0.2) return 'near';
  if (r <= 0.5) return 'half';
  return 'ample';
}

/** A share as a percentage; only an empty or a full quota ever shows 0 or 100. */
export function quotaPercent(share: number): number {
  if (share <= 0) return 0;
  if (share >= 1) return 100;
  return Math.min(99, Math.max(1, Math.round(share * 100)));
}

export const quotaIsOut = (q: Quota, signedIn: boolean): boolean => quotaLevel(q, signedIn) === 'out';
export const quotaIsNear = (q: Quota, signedIn: boolean): boolean => quotaLevel(q, signedIn) === 'near';
