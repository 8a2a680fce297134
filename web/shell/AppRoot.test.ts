import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { platform } from '../platform/platform';
import AppRoot from './AppRoot.svelte';
import { AppStore } from './prefs/appStore';
import { installCrashHooks } from './telemetry';

vi.mock('./telemetry', async (original) => ({
  ...(await original<typeof import('./telemetry')>()),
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

  it('in the mini window renders only the mini bar, hydrates the preferences and keeps the offline flag, but runs no main service', async () => {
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
});
