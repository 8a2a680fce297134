import { afterEach, describe, expect, it, vi } from 'vitest';

// A colour-scheme query the test can switch, installed before the theme module loads.
function systemScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const mq = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
  };
  window.matchMedia = vi.fn((q: string) => (q === '(prefers-color-scheme: dark)' ? mq : { matches: false })) as unknown as typeof window.matchMedia;
  return {
    set(next: boolean) {
      dark = next;
      for (const fn of listeners) fn();
    },
  };
}

const theme = () => document.documentElement.getAttribute('data-theme');

afterEach(() => {
  vi.resetModules();
  // @ts-expect-error back to a webview without the query
  delete window.matchMedia;
});

describe('applyTheme', () => {
  it.each([
    ['light', false, 'light'],
    ['light', true, 'light'],
    ['dark', false, 'dark'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
  ])('appearance %s with a dark system %s gives %s', async (appearance, dark, expected) => {
    systemScheme(dark);
    const { applyTheme } = await import('./theme');
    applyTheme(appearance);
    expect(theme()).toBe(expected);
  });

  it('follows a change of the system scheme at once while the appearance is "system", and only then', async () => {
    const scheme = systemScheme(false);
    const { applyTheme } = await import('./theme');
    applyTheme('system');
    scheme.set(true);
    expect(theme()).toBe('dark');
    scheme.set(false);
    expect(theme()).toBe('light');
    applyTheme('dark');
    scheme.set(false);
    expect(theme()).toBe('dark');
  });

  it('treats "system" as light when the webview offers no colour-scheme query', async () => {
    const { applyTheme } = await import('./theme');
    applyTheme('system');
    expect(theme()).toBe('light');
  });
});
