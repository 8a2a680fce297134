// The to-do list's quick add with a line that asks for a repeat: a to-do does not repeat, so it is
// due on the first occurrence the line names, the toast says it does not repeat, and its action turns
// it into the repeating event the line asked for.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useServedDist } from './harness';
import { join } from 'node:path';
import { at, openScreen, SHOTS, toastTexts } from './screens';

// Wednesday 16 December 2026, 09:00 in Shanghai.
const T0 = at('2026-12-16T09:00:00+08:00');
const INPUT = '[data-testid="todo-quick-add"]';

type Store = {
  todos: { id: string; title: string; dueAt?: string }[];
  events: { id: string; title: string; startAt: string; repeat?: string }[];
};
const schedule = (page: Page) =>
  page.evaluate(() => (window as unknown as { __mivoAutomation: { schedule(): Store } }).__mivoAutomation.schedule());
const marks = (page: Page) =>
  page.$$eval('[data-testid="time-mirror"] mark', (m) => m.map((e) => [e.textContent, e.getAttribute('data-kind')]));

describe('a repeat line in the to-do list in chromium', () => {
  const app = useServedDist();

  async function open(theme: 'light' | 'dark' = 'light') {
    const opened = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', theme, stored: { events: [], todos: [], trash: [], slots: [] } });
    await opened.page.click('[data-pane="list"]');
    await opened.page.waitForSelector('[data-testid="todo-list"]');
    return opened;
  }

  it.each([
    // No time named: the to-do is due at the day's end, the event starts at the guessed 10:00.
    ['每个月1号交房租', [['每个月', 'repeat'], ['1号', 'date']], '交房租', '2027-01-01T21:00:00+08:00', '1月1日 21:00', 'monthly', '2027-01-01T10:00:00+08:00', '每月'],
    ['每周三晚上8点打羽毛球', [['每周三', 'repeat'], ['晚上8点', 'clock']], '打羽毛球', '2026-12-16T20:00:00+08:00', '12月16日 20:00', 'weekly', '2026-12-16T20:00:00+08:00', '每周'],
  ])('%s is due on its first occurrence and can become a repeating event', async (line, wantMarks, title, due, dueText, repeat, start, label) => {
    const { page, errors } = await open();
    await page.fill(INPUT, line);
    expect(await marks(page)).toEqual(wantMarks);
    await page.press(INPUT, 'Enter');
    expect(await page.inputValue(INPUT)).toBe('');
    expect(await toastTexts(page)).toContain(`加好了 —— ${dueText} ${title} · 待办不重复`);
    const added = (await schedule(page)).todos.find((t) => t.title === title)!;
    expect(added.dueAt).toBe(new Date(due).toISOString());

    await page.click('[data-testid="toaster"] .toast:has-text("加好了") button:has-text("改成重复日程")');
    expect(await toastTexts(page)).toContain(`改成了重复日程 —— ${label} ${title}`);
    const s = await schedule(page);
    expect(s.todos.some((t) => t.id === added.id)).toBe(false);
    expect(s.events.map((e) => [e.title, e.repeat, e.startAt])).toEqual([[title, repeat, new Date(start).toISOString()]]);
    expect(errors).toEqual([]);
  });

  it.each(['light', 'dark'] as const)('the toast holds its text and both actions side by side in the %s theme', async (theme) => {
    const { page, errors } = await open(theme);
    await page.fill(INPUT, '每周三晚上8点打羽毛球');
    await page.press(INPUT, 'Enter');
    const toast = page.locator('[data-testid="toaster"] .toast:has-text("加好了")');
    await toast.waitFor();
    await page.screenshot({ path: join(SHOTS, `todo-repeat-toast-${theme}.png`) });
    const boxes = await toast.locator('button').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON() as DOMRect));
    const box = (await toast.boundingBox())!;
    expect(boxes.length).toBeGreaterThanOrEqual(2);
    for (const b of boxes) expect(b.right).toBeLessThanOrEqual(box.x + box.width + 0.5);
    expect(errors).toEqual([]);
  });
});
