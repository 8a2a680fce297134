// Sync in Chromium against the fake cloud: the whole app (with a handle on its schedule store), a
// sign-in through the login gate, then the rail's sync button moving through its states as an item
// is added, synchronised, and the network drops.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openGated, signIn, useCloudApp } from './cloudApp';
import { seedStore } from './harness';

const app = useCloudApp('sync');

const display = (page: Page) => page.getAttribute('[data-testid="rail-sync"]', 'data-sync-display');
/** The button's state and its text, read at one moment: a later sync may start between two reads. */
const rail = (page: Page) =>
  page.$eval('[data-testid="rail-sync"]', (b) => `${b.getAttribute('data-sync-display')} ${(b.textContent ?? '').trim()}`);

describe('sync in chromium', () => {
  it('signs in, then the rail follows the sync: connected, busy, synced, offline', async () => {
    const context = await app.browser.newContext({ viewport: { width: 1280, height: 800 } });
    // A returning user who switched sync on before, signed out: the login gate comes first.
    await seedStore(context, { prefs: { everEntered: true, ftuDone: true, syncEnabled: true } });
    const page = await context.newPage();
    const seen: string[] = [];
    await page.exposeFunction('noteDisplay', (d: string) => seen.push(d));
    await openGated(page, app.site.url);
    await signIn(page, 'sync.user@example.com');
    await page.waitForSelector('[data-testid="rail-sync"]');
    // every display the button goes through
    await page.evaluate(() => {
      const button = document.querySelector('[data-testid="rail-sync"]')!;
      new MutationObserver(() => (window as unknown as { noteDisplay(d: string): void }).noteDisplay(button.getAttribute('data-sync-display')!)).observe(button, {
        attributes: true,
        attributeFilter: ['data-sync-display'],
      });
    });

    await expect.poll(() => display(page), { timeout: 15_000 }).toBe('connected');

    await page.evaluate(() => (window as unknown as { mivoTest: { useSchedule: { addDraft(d: object): string } } }).mivoTest.useSchedule.addDraft({ kind: 'todo', title: '交周报' }));
    // Once synced, the button says so: "ok" with 刚刚 together.
    await expect.poll(() => rail(page), { timeout: 15_000 }).toMatch(/^ok .*刚刚/);
    expect(seen).toContain('busy');

    const accounts = await app.control('log?path=/v1/sync/push');
    const pushed = accounts.requests.filter((r: { path: string; status: number }) => r.path === '/v1/sync/push' && r.status === 200);
    expect(pushed.length).toBeGreaterThan(0);

    await context.setOffline(true);
    await expect.poll(() => display(page), { timeout: 5000 }).toBe('offline');
    await context.setOffline(false);
    await expect.poll(() => display(page), { timeout: 15_000 }).toBe('ok');
    await context.close();
  });
});
