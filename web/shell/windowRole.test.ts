import { afterEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge } from '../platform/fakeBridge';
import { channelBadgeText, trimBase } from './build';
import { deviceClass } from './deviceClass';
import { applyWindowKind, windowKind } from '../platform/windowKind';

describe('window role from the address hash', () => {
  it.each([
    ['', 'main'],
    ['#/', 'main'],
    ['#/today', 'main'],
    ['#mini', 'main'],
    ['#/Mini', 'main'],
    ['#/mini', 'mini'],
    ['#/mini/anything', 'mini'],
    ['#/mini?x=1', 'mini'],
  ])('%j → %s', (hash, kind) => {
    expect(windowKind(hash)).toBe(kind);
  });

  it('marks the root element', () => {
    expect(applyWindowKind(document, '#/mini')).toBe('mini');
    expect(document.documentElement.getAttribute('data-window')).toBe('mini');
    applyWindowKind(document, '');
    expect(document.documentElement.getAttribute('data-window')).toBe('main');
  });
});

describe('device class', () => {
  it.each([
    [{ coarsePointer: true, width: 768 }, 'mobile'],
    [{ coarsePointer: true, width: 769 }, 'desktop'],
    [{ coarsePointer: false, width: 390 }, 'desktop'],
    [{}, 'desktop'],
    [{ nativePhone: () => true, width: 2000 }, 'mobile'],
  ] as const)('%o → %s', (probe, cls) => {
    expect(deviceClass(probe)).toBe(cls);
  });
});

describe('device class of this page', () => {
  afterEach(() => {
    delete window.__MIVO_BRIDGE__;
    vi.restoreAllMocks();
  });

  it.each<[string, string | undefined, string, 'mobile' | 'desktop']>([
    ['the shell announcing a phone', 'android', 'Mozilla/5.0 (X11; Linux x86_64)', 'mobile'],
    ['the shell announcing the desktop', 'linux', 'Mozilla/5.0 (Linux; Android 14)', 'desktop'],
    ['the shell on a phone agent', undefined, 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', 'mobile'],
  ])('asks the shell: %s', (_name, announced, ua, cls) => {
    window.__MIVO_BRIDGE__ = createFakeBridge({ platform: announced });
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
    // A wide window with a fine pointer: only the shell's answer can make it a phone.
    expect(deviceClass()).toBe(cls);
  });

  it('without the shell a phone agent alone does not count', () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Linux; Android 14; Pixel)');
    expect(deviceClass()).toBe('desktop');
  });
});

describe('build channel badge', () => {
  it.each([
    ['prod', null],
    ['test', 'TEST'],
    ['dev', 'DEV'],
    ['beta', 'DEV'],
    ['', 'DEV'],
  ])('%j → %j', (channel, text) => {
    expect(channelBadgeText(channel)).toBe(text);
  });

  it('this build carries the test channel', () => {
    expect(channelBadgeText()).toBe('TEST');
  });
});

describe('the cloud base address', () => {
  it.each([
    ['https://api.example.cn/', 'https://api.example.cn'],
    ['https://api.example.cn//', 'https://api.example.cn/'],
    ['https://api.example.cn', 'https://api.example.cn'],
    ['', ''],
  ])('trimBase(%j)', (base, out) => expect(trimBase(base)).toBe(out));
});
