import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useServedDist } from './harness';
import { at, dragRowTo as dragTo, openScreen, SHOTS } from './screens';

// Wednesday 16 December 2026, 09:00 in Shanghai.
const T0 = at('2026-12-16T09:00:00+08:00');

type Row = { id: string; title: string; chip: string };
type Auto = {
  __mivoAutomation: {
    addDraft(d: unknown, s?: unknown): unknown;
    schedule(): { todos: { id: string; title: string; dueAt?: string }[] };
  };
};

/** Every shown row's id, title and time chip, read together from the same row element. */
const rows = (page: Page): Promise<Row[]> =>
  page.$$eval('[data-group="open"] [data-row]', (els) =>
    els.map((e) => ({
      id: e.getAttribute('data-row') ?? '',
      title: e.querySelector('.title')?.textContent ?? '',
      chip: e.querySelector('[data-time-chip]')?.textContent ?? '',
    })),
  );

const add = (page: Page, title: string, dueAt?: string) =>
  page.evaluate(([title, dueAt]) => (window as unknown as Auto).__mivoAutomation.addDraft({ kind: 'todo', title, ...(dueAt ? { dueAt } : {}) }, { kind: 'manual', at: new Date().toISOString() }), [title, dueAt] as const);

const row = (id: string) => `[data-row="${id}"]`;
const idOf = async (page: Page, title: string) => (await rows(page)).find((r) => r.title === title)!.id;

describe('to-do rows follow their own item', () => {
  const app = useServedDist();

  for (const theme of ['light', 'dark'] as const) {
    it(`adding, reordering and removing while the list is shown keeps each row's title with its own time (${theme})`, async () => {
      const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', theme });
      await page.click('[data-pane="list"]');
      await page.waitForSelector('[data-testid="todo-list"]');
      const expected = async (): Promise<Row[]> => {
        const todos = await page.evaluate(() => (window as unknown as Auto).__mivoAutomation.schedule().todos);
        const byId = new Map(todos.map((t) => [t.id, t]));
        return (await rows(page)).map((r) => {
          const t = byId.get(r.id)!;
          return { id: r.id, title: t.title, chip: r.chip };
        });
      };
      const check = async (titles: string[], chips: Record<string, string>) => {
        await expect.poll(async () => (await rows(page)).map((r) => r.title)).toEqual(titles);
        const shown = await rows(page);
        expect(shown).toEqual(await expected());
        for (const r of shown) expect(r.chip, r.title).toBe(chips[r.title]);
      };
      const chips = { 交房租: '明天 21:00 前', 体检: '12月18日 10:00 前', 买牛奶: '未分配', 写周报: '今天 15:00 前' };

      // Each new one lands in the middle or at the top of the sorted group.
      await add(page, '买牛奶');
      await check(['买牛奶'], chips);
      await add(page, '交房租', '2026-12-17T21:00:00+08:00');
      await check(['交房租', '买牛奶'], chips);
      await add(page, '体检', '2026-12-18T10:00:00+08:00');
      await check(['交房租', '体检', '买牛奶'], chips);
      await add(page, '写周报', '2026-12-16T15:00:00+08:00');
      await check(['写周报', '交房租', '体检', '买牛奶'], chips);

      // Reorder by hand: 买牛奶 dragged above 写周报.
      await dragTo(page, row(await idOf(page, '买牛奶')), row(await idOf(page, '写周报')), -8);
      await expect.poll(async () => (await rows(page))[0]?.title).toBe('买牛奶');
      await check((await rows(page)).map((r) => r.title), chips);
      // Another one added while a manual order holds.
      await add(page, '交报告', '2026-12-16T18:00:00+08:00');
      await expect.poll(async () => (await rows(page)).length).toBe(5);
      await check((await rows(page)).map((r) => r.title), { ...chips, 交报告: '今天 18:00 前' });
      // Removing one from the middle: the rows below move up with their own times.
      await page.click(row(await idOf(page, '交房租')));
      await page.keyboard.press('Delete');
      await expect.poll(async () => (await rows(page)).length).toBe(4);
      await check((await rows(page)).map((r) => r.title), { ...chips, 交报告: '今天 18:00 前' });
      expect((await rows(page)).map((r) => r.title)).not.toContain('交房租');
      await page.screenshot({ path: join(SHOTS, `todo-rows-${theme}.png`) });
      expect(errors).toEqual([]);
    });
  }
});
