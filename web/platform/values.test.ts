import { afterEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge } from './fakeBridge';
import { safeLocalStorage } from './storage';

afterEach(() => {
  vi.restoreAllMocks();
  delete window.__MIVO_BRIDGE__;
  location.hash = '';
});

describe('window role', () => {
  it.each([
    ['#/mini', true],
    ['#/mini?x=1', true],
    ['#/main', false],
    ['', false],
    ['#mini', false],
  ])('hash %j makes the mini window: %s', async (hash, mini) => {
    location.hash = hash;
    vi.resetModules();
    const v = await import('./values');
    expect(v.isMiniWindow).toBe(mini);
    expect(v.isDataOwnerWindow).toBe(!mini);
  });
});

describe('values', () => {
  it('reports version 0.2.0', async () => {
    expect((await import('./values')).APP_VERSION).toBe('0.2.0');
  });
});

describe('safeLocalStorage', () => {
  it('reads, writes and removes', () => {
    safeLocalStorage.set('mivo:pane', 'chat');
    expect(safeLocalStorage.get('mivo:pane')).toBe('chat');
    safeLocalStorage.del('mivo:pane');
    expect(safeLocalStorage.get('mivo:pane')).toBeNull();
  });

  it('swallows every error of a throwing storage', () => {
    for (const m of ['getItem', 'setItem', 'removeItem'] as const) {
      vi.spyOn(Storage.prototype, m).mockImplementation(() => {
        throw new DOMException('QuotaExceededError');
      });
    }
    expect(safeLocalStorage.get('k')).toBeNull();
    expect(() => safeLocalStorage.set('k', 'v')).not.toThrow();
    expect(() => safeLocalStorage.del('k')).not.toThrow();
  });
});

describe('detectPlatform', () => {
  it.each<[string | undefined, string, string | undefined, boolean]>([
    ['linux', 'Mozilla/5.0 (Android 14)', 'linux', false],
    ['android', 'Mozilla/5.0 (X11; Linux x86_64)', 'android', true],
    [undefined, 'Mozilla/5.0 (Linux; Android 14; Pixel)', 'android', true],
    [undefined, 'Mozilla/5.0 (iPad; CPU OS 17_0)', 'ios', true],
    [undefined, 'Mozilla/5.0 (iphone)', undefined, false],
    [undefined, 'Mozilla/5.0 (X11; Linux x86_64)', undefined, false],
  ])('shell %j, agent %j -> %j', async (announced, ua, expected, mobile) => {
    window.__MIVO_BRIDGE__ = createFakeBridge({ platform: announced });
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
    const { detectPlatform, isMobilePlatform } = await import('./detect');
    expect(detectPlatform()).toBe(expected);
    expect(isMobilePlatform()).toBe(mobile);
  });

  it('gives nothing when looking throws', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockImplementation(() => {
      throw new Error('no agent');
    });
    const { detectPlatform } = await import('./detect');
    expect(detectPlatform()).toBeUndefined();
  });
});
