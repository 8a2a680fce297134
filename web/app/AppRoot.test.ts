import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { platform } from '../platform/platform';
import { tick } from 'svelte';
import { useFocus } from '../planner/focus';
import AppRoot from './AppRoot.svelte';
import { UpdateOfferStore } from './root/updateOffer';
import { AppStore } from '../shell/prefs/appStore';
import { installCrashHooks } from '../shell/telemetry';

vi.mock('../shell/telemetry', async (original) => ({
  ...(await original<typeof import('../shell/telemetry')>()),
  installCrashHooks: vi.fn(() => () => {}),
}));

function online(on: boolean) {
  Object.defineProperty(window.navigator, 'onLine', { value: on, configurable: true });
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(platform, 'checkUpdate');
  vi.spyOn(platform, 'onOpenSettings');
  vi.spyOn(platform, 'setMiniPos');
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.mocked(installCrashHooks).mockClear();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  location.hash = '';
  online(true);
});

describe('AppRoot', () => {
  it('in the main window renders the layout, badge and toaster and starts the main services once', async () => {
    location.hash = '';
    render(AppRoot);
    expect(screen.getByTestId('main-root')).toBeTruthy();
    expect(screen.getByTestId('channel-badge').textContent).toBe('TEST');
    expect(screen.getByTestId('toaster')).toBeTruthy();
    expect(installCrashHooks).toHaveBeenCalledTimes(1);
    expect(platform.onOpenSettings).toHaveBeenCalledTimes(1);
    expect(platform.checkUpdate).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(AppStore.get().prefsHydrated).toBe(true));
    expect(platform.setMiniPos).toHaveBeenCalledWith('top');
  });

  it('in the mini window renders only the mini window\'s root (no layout, badge or toaster), hydrates the preferences and keeps the offline flag, but runs no main service', async () => {
    location.hash = '#/mini';
    online(false);
    render(AppRoot);
    expect(screen.getByTestId('mini-root')).toBeTruthy();
    expect(screen.queryByTestId('main-root')).toBeNull();
    expect(screen.queryByTestId('channel-badge')).toBeNull();
    expect(screen.queryByTestId('toaster')).toBeNull();
    expect(AppStore.get().offline).toBe(true);
    online(true);
    window.dispatchEvent(new Event('online'));
    expect(AppStore.get().offline).toBe(false);
    await vi.waitFor(() => expect(platform.setMiniPos).toHaveBeenCalledWith('top'));
    expect(installCrashHooks).not.toHaveBeenCalled();
    expect(platform.onOpenSettings).not.toHaveBeenCalled();
    expect(platform.checkUpdate).not.toHaveBeenCalled();
  });

  it('in the main window gives the update banner a row of its own above the rail and the view', async () => {
    location.hash = '';
    render(AppRoot);
    UpdateOfferStore.offer('0.3.0', async () => {});
    await tick();
    const root = screen.getByTestId('main-root');
    const banner = screen.getByTestId('update-banner');
    // Inside the layout's column, ahead of the row that holds the rail: it pushes them down instead of covering them.
    expect(root.contains(banner)).toBe(true);
    const row = root.querySelector('.left-rail')!.parentElement!;
    expect(banner.parentElement).toBe(row.parentElement);
    expect(banner.compareDocumentPosition(row) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(root.contains(screen.getByTestId('toaster'))).toBe(true);
    UpdateOfferStore.dismiss();
  });

  it('in the main window the rail\'s focus badge follows the focus store', async () => {
    location.hash = '';
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(AppRoot);
    expect(screen.queryByTestId('focus-badge')).toBeNull();
    useFocus.start({ mode: 'stopwatch' }, Date.now());
    await tick();
    expect(screen.getByTestId('focus-badge').title).toBe('专注 · 已 0:00');
    useFocus.abandon();
    await tick();
    expect(screen.queryByTestId('focus-badge')).toBeNull();
  });
});
