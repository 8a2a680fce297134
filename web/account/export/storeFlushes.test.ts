import { describe, expect, it, vi } from 'vitest';
import { flushAll, flushStores, FLUSH_FAILED_LOG, STORE_FLUSHES, STORE_NAMES } from './storeFlushes';
import { provideStoreFlush, resetStoreFlushes } from './storePorts';

describe('flushing every store before an export', () => {
  it('lists the stores in table order and tells a store this build lacks from one whose flush failed', async () => {
    expect(STORE_FLUSHES.map((f) => f.name)).toEqual(['app', 'attachments', 'chat', 'focus', 'goals', 'memory', 'schedule', 'toolFailures']);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    resetStoreFlushes();
    const before = await flushAll();
    expect(before.missing).toEqual([{ name: 'chat', label: '对话' }]);
    expect(before.failed).not.toContain('对话');

    provideStoreFlush('chat', () => Promise.reject(new Error('disk full')));
    const failed = await flushStores();
    expect(failed).toContain('对话');
    const order = Object.values(STORE_NAMES);
    expect([...failed].sort((a, b) => order.indexOf(a) - order.indexOf(b))).toEqual(failed);
    expect(warn).toHaveBeenCalledWith(FLUSH_FAILED_LOG, 'chat', expect.any(Error));
    expect((await flushAll()).missing).toEqual([]);
    resetStoreFlushes();
    vi.restoreAllMocks();
  });
});
