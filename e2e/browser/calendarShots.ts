import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { block, mode, openCalendar } from './calendarFixture';
import { useServedDist } from './harness';
import { SHOTS, settle } from './screens';

/**
 * The calendar's pictures at every width in one theme. Each theme is a file of its own, so the
 * pictures run beside the calendar's flows (and each other) instead of after them.
 */
export function calendarShots(theme: 'light' | 'dark'): void {
  describe(`calendar views on the today screen in chromium: pictures, ${theme}`, () => {
    const app = useServedDist();
    const open = (width: number) => openCalendar(app, width, theme, true);

    // One test per picture, so a loaded machine never has to take them all within one test's time.
    for (const width of [1500, 1280, 1050, 790]) {
      for (const m of ['day', 'week', 'month'] as const) {
        it(`screenshot of the ${m} view at ${width} px, ${theme}`, async () => {
          const { page, errors } = await open(width);
          await mode(page, m);
          await settle(page);
          await page.screenshot({ path: join(SHOTS, `calendar-${m}-${width}-${theme}.png`) });
          expect(errors).toEqual([]);
          await page.close();
        });
      }
      // The detail of an opened block: a column, over the chat, or in place of the calendar.
      it(`screenshot of an opened block's detail at ${width} px, ${theme}`, async () => {
        const { page, errors } = await open(width);
        await mode(page, 'day');
        await page.click(block('i903'));
        await page.waitForSelector('[data-testid="item-detail"]');
        await settle(page);
        await page.screenshot({ path: join(SHOTS, `calendar-detail-${width}-${theme}.png`) });
        expect(errors).toEqual([]);
        await page.close();
      });
    }
  });
}
