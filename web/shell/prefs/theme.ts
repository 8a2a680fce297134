import type { Appearance } from './prefs';

const DARK_QUERY = '(prefers-color-scheme: dark)';

let current: Appearance | string = 'light';

function darkQuery(): MediaQueryList | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null;
  return window.matchMedia(DARK_QUERY) ?? null;
}

/** Sets the page root's `data-theme`: dark for "dark", or for "system" while the system scheme is dark. */
export function applyTheme(appearance: Appearance | string, doc: Document | undefined = globalThis.document): void {
  current = appearance;
  const dark = appearance === 'dark' || (appearance === 'system' && darkQuery()?.matches === true);
  doc?.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
}

// "system" follows the system scheme as it changes.
const query = darkQuery();
query?.addEventListener?.('change', () => {
  if (current === 'system') applyTheme('system');
});
