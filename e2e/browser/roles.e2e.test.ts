import { describe, expect, it } from 'vitest';
import { skipFirstRun, useServedDist, watchErrors } from './harness';

describe('window roles in a plain browser', () => {
  const app = useServedDist();

  it.each([
    ['', 'main', 'main-root'],
    ['#/today', 'main', 'main-root'],
    ['#/mini', 'mini', 'mini-root'],
    ['#/mini?x=1', 'mini', 'mini-root'],
  ])('address hash %j renders the %s role', async (hash, role, testId) => {
    const page = await app.browser.newPage();
    await skipFirstRun(page);
    const errors = watchErrors(page);
    await page.goto(app.site.url + hash);
    await page.waitForSelector(`[data-testid="${testId}"]`, { state: "attached" });
    expect(await page.evaluate(() => document.documentElement.dataset.window)).toBe(role);
    expect(await page.title()).toBe('Mivo');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('zh-CN');
    const badge = await page.locator('[data-testid="channel-badge"]').count();
    expect(badge).toBe(role === 'main' ? 1 : 0);
    expect(errors).toEqual([]);
    await page.close();
  });
});
