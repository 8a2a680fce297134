// The mini bar's page in a plain browser: the substitute platform adds straight to the schedule
// store, so the whole line works without the shell. Screenshots in both themes at the window's size.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useServedDist, watchErrors } from './harness';
import { SHOTS, at, settle } from './screens';

// Wednesday 16 December 2026, 10:00 in Shanghai.
const T0 = at('2026-12-16T10:00:00+08:00');

describe('the mini bar in a plain browser', () => {
  const app = useServedDist();

  async function open(theme: 'light' | 'dark' = 'light'): Promise<{ page: Page; errors: string[] }> {
    const page = await app.browser.newPage({ viewport: { width: 656, height: 400 } });
    const errors = watchErrors(page);
    await page.addInitScript((prefs: unknown) => localStorage.setItem('mivo:prefs', JSON.stringify(prefs)), { ftuDone: true, appearance: theme });
    await page.clock.setFixedTime(T0);
    await page.goto(app.site.url + '#/mini');
    await page.waitForSelector('[data-testid="mini-input"]');
    // The window is transparent over the desktop; a plain backdrop stands in for it here.
    await page.addStyleTag({ content: 'html { background: linear-gradient(135deg, #5b6b82, #2f3a4b) !important; }' });
    return { page, errors };
  }

  const input = (page: Page) => page.locator('[data-testid="mini-input"]');
  // A plain browser has no main window to hand the add to: the substitute adds in this page, whose
  // store keeps it in memory and says so, since only the main window writes stored data.
  const unexpected = (errors: string[]) => errors.filter((e) => !e.startsWith('[schedule] 这扇窗不是数据的所有者'));

  it('adds a to-do, shows it with 撤销 and 改一下, and 撤销 puts the title back', async () => {
    const { page, errors } = await open();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('mini-input');
    await input(page).fill('明天 3 点交周报');
    expect(await page.locator('[data-testid="time-mirror"] mark').allTextContents()).toEqual(['明天', '3 点']);
    await input(page).press('Enter');
    await page.waitForSelector('[data-testid="mini-result"]');
    expect(await page.locator('[data-testid="mini-result-line"]').textContent()).toBe('12月17日 15:00 交周报');
    expect(await input(page).inputValue()).toBe('');
    await page.click('[data-testid="mini-undo"]');
    expect(await input(page).inputValue()).toBe('交周报');
    expect(await page.locator('[data-testid="mini-result"]').count()).toBe(0);
    expect(unexpected(errors)).toEqual([]);
    await page.close();
  });

  it('a line with only a time gets the warning; Escape clears the line', async () => {
    const { page } = await open();
    await input(page).fill('明天 3 点');
    await input(page).press('Enter');
    expect(await page.locator('[data-testid="mini-reject"]').textContent()).toContain('这条只有时间,没说要做什么');
    await input(page).press('Escape');
    expect(await input(page).inputValue()).toBe('');
    expect(await page.locator('[data-testid="mini-reject"]').count()).toBe(0);
    await page.close();
  });

  it.each(['light', 'dark'] as const)('screenshots, %s theme', async (theme) => {
    const { page, errors } = await open(theme);
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `mini-empty-${theme}.png`) });
    await input(page).fill('明天 3 点交周报');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `mini-typed-${theme}.png`) });
    await input(page).press('Enter');
    await page.waitForSelector('[data-testid="mini-result"]');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `mini-result-${theme}.png`) });
    await input(page).fill('明天 3 点');
    await input(page).press('Enter');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `mini-reject-${theme}.png`) });
    // Nothing of the bar's row may spill out of its 54 px or past the column.
    const bar = await page.locator('[data-testid="mini-bar"] .bar').boundingBox();
    const hint = await page.locator('[data-testid="mini-hint"]').boundingBox();
    expect(bar!.height).toBe(54);
    expect(bar!.width).toBe(520);
    expect(hint!.x + hint!.width).toBeLessThanOrEqual(bar!.x + bar!.width);
    // The placeholder is read whole: the empty line is as wide as the placeholder's text.
    await input(page).fill('');
    const fits = await input(page).evaluate((el: HTMLInputElement) => {
      const probe = document.createElement('span');
      probe.style.cssText = 'position:absolute;white-space:pre;font:' + getComputedStyle(el).font;
      probe.textContent = el.placeholder;
      document.body.append(probe);
      const need = probe.getBoundingClientRect().width;
      probe.remove();
      return need <= el.clientWidth;
    });
    expect(fits).toBe(true);
    expect(unexpected(errors)).toEqual([]);
    await page.close();
  });
});
