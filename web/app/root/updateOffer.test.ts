import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import UpdateBanner from './UpdateBanner.svelte';
import { checkForUpdate, createUpdateOfferStore, UPDATE_FAILED_TEXT } from './updateOffer';

afterEach(() => cleanup());

describe('the update check', () => {
  it.each(['latest', 'unavailable'] as const)('"%s" offers nothing', async (answer) => {
    const store = createUpdateOfferStore();
    const toast = vi.fn();
    await checkForUpdate(async () => answer, store, toast);
    expect(get(store).version).toBeNull();
    render(UpdateBanner, { store });
    expect(screen.queryByTestId('update-banner')).toBeNull();
    expect(toast).not.toHaveBeenCalled();
  });

  it('a check that throws counts as "unavailable"', async () => {
    const store = createUpdateOfferStore();
    await checkForUpdate(() => Promise.reject(new Error('offline')), store, vi.fn());
    expect(get(store).version).toBeNull();
  });

  it('an apply that fails shows the 15 s failure toast once, and a second click meanwhile joins the first', async () => {
    const store = createUpdateOfferStore();
    const toast = vi.fn();
    let fail!: (e: unknown) => void;
    const apply = vi.fn(() => new Promise<void>((_, reject) => (fail = reject)));
    await checkForUpdate(async () => ({ version: '0.3.0', apply }), store, toast);
    const offered = get(store).apply!;
    const first = offered();
    const second = offered();
    expect(apply).toHaveBeenCalledTimes(1);
    fail('signature mismatch');
    await Promise.all([first, second]);
    expect(toast).toHaveBeenCalledExactlyOnceWith({ text: UPDATE_FAILED_TEXT, icon: 'bell', ttl: 15000 });
    expect(UPDATE_FAILED_TEXT).toBe('更新包校验或下载失败,已中止安装 —— 当前版本不受影响,稍后重试');
    // After a failure the user may try again.
    apply.mockImplementationOnce(() => Promise.resolve());
    await offered();
    expect(apply).toHaveBeenCalledTimes(2);
  });

  it('a successful apply shows no toast', async () => {
    const store = createUpdateOfferStore();
    const toast = vi.fn();
    await checkForUpdate(async () => ({ version: '0.3.0', apply: async () => {} }), store, toast);
    await get(store).apply!();
    expect(toast).not.toHaveBeenCalled();
  });
});

describe('UpdateBanner', () => {
  it('shows the offer with its texts and runs apply from the primary button', async () => {
    const store = createUpdateOfferStore();
    const apply = vi.fn(async () => {});
    store.offer('0.3.1', apply);
    render(UpdateBanner, { store });
    const banner = screen.getByTestId('update-banner');
    expect(banner.textContent).toContain('0.3.1 可以更新了');
    expect(banner.textContent).toContain('点右边下载,装好后重启生效 —— 现在不打断你。');
    await fireEvent.click(screen.getByRole('button', { name: '下载并重启装上' }));
    expect(apply).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('update-banner')).toBeTruthy();
  });

  it.each([['下次再说'], ['关掉']])('"%s" hides the offer for the rest of the run', async (name) => {
    const store = createUpdateOfferStore();
    store.offer('0.3.1', async () => {});
    render(UpdateBanner, { store });
    const button = name === '关掉' ? screen.getByTitle('关掉') : screen.getByRole('button', { name });
    await fireEvent.click(button);
    expect(screen.queryByTestId('update-banner')).toBeNull();
    expect(get(store).dismissed).toBe(true);
  });

  it('a new offer clears an earlier dismissal', () => {
    const store = createUpdateOfferStore();
    store.offer('0.3.1', async () => {});
    store.dismiss();
    store.offer('0.3.2', async () => {});
    expect(get(store)).toMatchObject({ version: '0.3.2', dismissed: false });
  });
});
