import { describe, expect, it } from 'vitest';
import { channelBadgeText } from './build';
import { deviceClass } from './deviceClass';
import { applyWindowKind, windowKind } from './windowKind';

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
