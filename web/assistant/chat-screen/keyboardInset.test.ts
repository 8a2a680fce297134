import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { keyboardInset, useKeyboardInset } from './keyboardInset';

function fakeViewport(height: number, offsetTop = 0) {
  const listeners = new Map<string, () => void>();
  return {
    height,
    offsetTop,
    addEventListener: (name: string, fn: () => void) => listeners.set(name, fn),
    removeEventListener: (name: string) => listeners.delete(name),
    fire: (name: string) => listeners.get(name)?.(),
    listeners,
  };
}

describe('keyboard inset', () => {
  it.each([
    [844, 500, 0, 344],
    [844, 500.4, 10.2, 333],
    [844, 844, 0, 0],
    [844, 900, 0, 0],
  ])('window %i, viewport %d at %d → %i', (inner, h, top, want) => {
    expect(keyboardInset({ innerHeight: inner, visualViewport: fakeViewport(h, top) as never })).toBe(want);
  });
  it('is 0 without a visual viewport', () => {
    expect(keyboardInset({ innerHeight: 800, visualViewport: null })).toBe(0);
    expect(get(useKeyboardInset({ innerHeight: 800 }))).toBe(0);
  });
  it('follows the viewport: closing the keyboard brings it back to 0, and the listeners go with the last subscriber', () => {
    const vv = fakeViewport(500);
    const win = { innerHeight: 844, visualViewport: vv as never };
    const seen: number[] = [];
    const stop = useKeyboardInset(win).subscribe((v) => seen.push(v));
    vv.height = 844;
    vv.fire('resize');
    expect(seen.at(-1)).toBe(0);
    expect(seen).toContain(344);
    stop();
    expect(vv.listeners.size).toBe(0);
  });
});
