import { describe, expect, it } from 'vitest';
import { QUOTA_RING_LEVELS, quotaIsNear, quotaIsOut, quotaLevel, quotaPercent, quotaRemaining, type Quota } from './quota';

const free = (over: Partial<Quota>): Quota => ({ used: 0, limit: null, plan: 'free', ...over });

describe('quotaLevel and quotaRemaining', () => {
  it.each<[string, Quota, boolean, string, number | null]>([
    ['not signed in', free({ limit: 10, used: 0 }), false, 'noaccount', null],
    ['pro plan', { used: 3, limit: 10, plan: 'pro' }, true, 'pro', null],
    ['no limit and no budget', free({}), true, 'unknown', null],
    ['count 8 of 10', free({ limit: 10, used: 8 }), true, 'near', 0.2],
    ['count 5 of 10', free({ limit: 10, used: 5 }), true, 'half', 0.5],
    ['count 10 of 10', free({ limit: 10, used: 10 }), true, 'out', 0],
    ['count beyond the limit', free({ limit: 10, used: 12 }), true, 'out', 0],
    ['limit 0', free({ limit: 0, used: 0 }), true, 'out', 0],
    ['count 4 of 10', free({ limit: 10, used: 4 }), true, 'ample', 0.6],
    ['budget wins over the count', free({ limit: 10, used: 0, dailyBudgetMicroUsd: 1_000_000, spentMicroUsd: 900_000 }), true, 'near', 0.1],
    ['budget alone', free({ dailyBudgetMicroUsd: 1_000_000, spentMicroUsd: 200_000 }), true, 'ample', 0.8],
    ['budget 0', free({ dailyBudgetMicroUsd: 0, spentMicroUsd: 0, limit: 10 }), true, 'out', 0],
    ['only one budget figure falls back to the count', free({ dailyBudgetMicroUsd: 1_000_000, limit: 10, used: 5 }), true, 'half', 0.5],
  ])('%s', (_, q, signedIn, level, remaining) => {
    expect(quotaLevel(q, signedIn)).toBe(level);
    const r = quotaRemaining(q, signedIn);
    if (remaining === null) expect(r).toBeNull();
    else expect(r).toBeCloseTo(remaining, 10);
    expect(quotaIsOut(q, signedIn)).toBe(level === 'out');
    expect(quotaIsNear(q, signedIn)).toBe(level === 'near');
  });

  it('draws a ring only for the levels with a share', () => {
    expect([...QUOTA_RING_LEVELS].sort()).toEqual(['ample', 'half', 'near', 'out']);
  });
});

describe('quotaPercent', () => {
  it.each([
    [0.004, 1],
    [0.996, 99],
    [1, 100],
    [1.5, 100],
    [0, 0],
    [-0.1, 0],
    [0.5, 50],
    [0.234, 23],
  ])('%d gives %d', (share, percent) => {
    expect(quotaPercent(share)).toBe(percent);
  });
});
