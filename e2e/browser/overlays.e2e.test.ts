import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useServedDist } from './harness';
import { at, openScreen, SHOTS, toastTexts } from './screens';

// Wednesday 16 December 2026, 09:00 in Shanghai.
const T0 = at('2026-12-16T09:00:00+08:00');
type Box = { x: number; y: number; width: number; height: number };
const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
const box = async (page: Page, selector: string) => (await page.locator(selector).first().boundingBox())!;

describe('toasts and tooltips stay out of the way', () => {
  const app = useServedDist();

  for (const theme of ['light', 'dark'] as const) {
    for (const width of [1500, 1280, 1050]) {
      it(`an action toast lies clear of the chat's input and the new-event button at ${width} px (${theme})`, async () => {
        // An overdue to-do shows in the calendar's untimed strip with its tick, right beside both.
        const title = '和设计师对一遍第三季度的发布会物料清单';
        const todos = [{ id: 'o1', title, priority: 'mid', done: false, activity: [], dueAt: '2026-12-15T18:00:00+08:00' }];
        const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', theme, width, height: 860, fixed: true, stored: { events: [], todos, trash: [], slots: [] } });
        await page.waitForSelector('[data-testid="new-event-fab"]');
        await page.locator('button[title="完成"]').first().click();
        await expect.poll(() => toastTexts(page)).toContain(`已完成「${title}」`);
        const toast = await box(page, '[data-testid="toaster"] .toast');
        const fab = await box(page, '[data-testid="new-event-fab"]');
        const input = await box(page, '[data-testid="chat-input"]');
        expect(overlaps(toast, fab)).toBe(false);
        expect(overlaps(toast, input)).toBe(false);
        await page.screenshot({ path: join(SHOTS, `toast-clear-${width}-${theme}.png`) });
        expect(errors).toEqual([]);
        await page.close();
      });
    }
  }

  for (const theme of ['light', 'dark'] as const) {
    it(`the rail's sync tooltip goes away once the panels shift under it (${theme})`, async () => {
      const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', theme, width: 1280, height: 860, fixed: true });
      const tip = page.locator('[data-testid="rail-sync-tip"]');
      await page.hover('[data-testid="rail-sync"]');
      await tip.waitFor();
      // Signed out, the button leads to the sync settings: the main column changes under the pointer.
      await page.click('[data-testid="rail-sync"]');
      await page.waitForSelector('[data-view="settings"]');
      expect(await tip.count()).toBe(0);
      await page.screenshot({ path: join(SHOTS, `rail-tip-after-click-${theme}.png`) });
      // Shown again, a window resize takes it away too.
      await page.mouse.move(600, 400);
      await page.hover('[data-testid="rail-sync"]');
      await tip.waitFor();
      await page.setViewportSize({ width: 1180, height: 860 });
      await expect.poll(() => tip.count()).toBe(0);
      expect(errors).toEqual([]);
      await page.close();
    });
  }
});
