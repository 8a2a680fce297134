import type { BrowserContext, Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { useServedDist, watchErrors } from './harness';

// The plain browser keeps the key-value store in local storage, one "mivo:" entry per key.
const PREFS_ENTRY = 'mivo:prefs';

describe('preferences in a plain browser', () => {
  const app = useServedDist();
  let context: BrowserContext;
  afterEach(async () => {
    await context?.close();
  });

  async function openWith(stored: Record<string, unknown> | null, hash = ''): Promise<{ page: Page; errors: string[] }> {
    context = await app.browser.newContext();
    if (stored) {
      await context.addInitScript(
        ([key, text]) => {
          // Seed once per context: a reload must read what the page itself left.
          if (!sessionStorage.getItem('seeded')) {
            localStorage.setItem(key, text);
            sessionStorage.setItem('seeded', '1');
          }
        },
        [PREFS_ENTRY, JSON.stringify(stored)] as const,
      );
    }
    const page = await context.newPage();
    const errors = watchErrors(page);
    await page.goto(app.site.url + hash);
    return { page, errors };
  }

  const theme = (page: Page) => page.evaluate(() => document.documentElement.dataset.theme);
  const storedPrefs = (page: Page) => page.evaluate((k) => localStorage.getItem(k), PREFS_ENTRY);

  it('a stored document applies its theme and start view, and survives a reload with only the entry mark added', async () => {
    const stored = { nickname: '小安', ftuDone: true, appearance: 'dark', startView: 'reminders', weekStart: 0 };
    const { page, errors } = await openWith(stored);
    await page.waitForSelector('[data-testid="main-root"]');
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    await page.waitForSelector('section[data-view="reminders"]');
    // Hydration reads only; the one write is the mark that the user has entered the app (no login
    // gate stood in the way), and it keeps every stored member.
    await page.waitForFunction((k) => JSON.parse(localStorage.getItem(k) ?? '{}').everEntered === true, PREFS_ENTRY);
    const first = JSON.parse((await storedPrefs(page))!);
    expect(first).toMatchObject({ ...stored, everEntered: true });
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    await page.waitForSelector('section[data-view="reminders"]');
    expect(JSON.parse((await storedPrefs(page))!)).toEqual(first);
    expect(errors).toEqual([]);
  });

  it('with appearance "system" the theme follows the system scheme at once', async () => {
    const { page, errors } = await openWith({ appearance: 'system' });
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    expect(errors).toEqual([]);
  });

  it('first start keeps the defaults: light theme, the today view, only the entry mark written', async () => {
    const { page, errors } = await openWith(null);
    await page.waitForSelector('section[data-view="today"]');
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    await page.waitForFunction((k) => localStorage.getItem(k) !== null, PREFS_ENTRY);
    expect(JSON.parse((await storedPrefs(page))!)).toMatchObject({ appearance: 'light', startView: 'today', everEntered: true, ftuDone: false });
    expect(errors).toEqual([]);
  });

  it('the mini window hydrates too and applies the stored theme', async () => {
    const { page, errors } = await openWith({ appearance: 'dark' }, '#/mini');
    await page.waitForSelector('[data-testid="mini-root"]', { state: 'attached' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    expect(await theme(page)).toBe('dark');
    expect(errors).toEqual([]);
  });

  it('the offline flag follows the browser: the rail shows the offline tile', async () => {
    const { page, errors } = await openWith(null);
    await page.waitForSelector('[data-testid="main-root"]');
    const offlineTile = page.locator('.tile.offline');
    expect(await offlineTile.count()).toBe(0);
    await context.setOffline(true);
    await offlineTile.waitFor({ state: 'attached' });
    await context.setOffline(false);
    await offlineTile.waitFor({ state: 'detached' });
    expect(errors).toEqual([]);
  });
});
