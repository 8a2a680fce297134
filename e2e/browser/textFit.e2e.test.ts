// What a new user meets first, measured against its box in both themes, wide and narrow: toasts
// keep their whole text (wrapping rather than cutting it), the chat header names the channel this
// build really has, and an event without an end shows no made-up end time.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { animationsDone, useServedDist } from './harness';
import { SHOTS, toastTexts } from './screens';
import { openApp, section, type Opened } from './settingsKit';

type Box = { left: number; right: number; top: number; bottom: number };
const inside = (a: Box, b: Box) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

interface Fit {
  text: string;
  /** scrollWidth, clientWidth, scrollHeight, clientHeight of the text's element. */
  scroll: [number, number, number, number];
  textBox: Box;
  /** The rectangle of the text's last character. */
  last: Box;
  box: Box;
  actions: Box[];
  viewport: Box;
}

/** Each toast's text against its own element, the toast and the window. */
async function toastFits(page: Page): Promise<Fit[]> {
  return page.$$eval('[data-testid="toaster"] .toast', (toasts) =>
    toasts.map((t) => {
      const plain = (r: DOMRect) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
      const text = t.querySelector('.text') as HTMLElement;
      const node = text.firstChild as Text;
      const range = document.createRange();
      range.setStart(node, node.length - 1);
      range.setEnd(node, node.length);
      return {
        text: text.textContent ?? '',
        scroll: [text.scrollWidth, text.clientWidth, text.scrollHeight, text.clientHeight] as [number, number, number, number],
        textBox: plain(text.getBoundingClientRect()),
        last: plain(range.getBoundingClientRect()),
        box: plain(t.getBoundingClientRect()),
        actions: [...t.querySelectorAll('button.action')].map((b) => plain(b.getBoundingClientRect())),
        viewport: { left: 0, top: 0, right: innerWidth, bottom: innerHeight },
      };
    }),
  );
}

/**
 * Waits for the toasts' own fade-in: the page's other bounded animations (the orb's halo runs for
 * seconds) may outlast a toast, which would be gone before it is measured.
 */
async function toastsSettled(page: Page): Promise<void> {
  await page.waitForFunction(() =>
    (document.querySelector('[data-testid="toaster"]')?.getAnimations({ subtree: true }) ?? []).every((a) => !a.pending && a.playState !== 'running'),
  );
}

function expectWhole(fit: Fit): void {
  const [sw, cw, sh, ch] = fit.scroll;
  expect(sw, `${fit.text}: wider than its box`).toBeLessThanOrEqual(cw);
  expect(sh, `${fit.text}: taller than its box`).toBeLessThanOrEqual(ch);
  expect(fit.last.right - fit.last.left, `${fit.text}: last character drawn`).toBeGreaterThan(0);
  // Across, the last character lies within the text's box; a glyph's own box may stand a pixel above
  // its line, so up and down it is held to the toast's.
  expect(fit.last.left >= fit.textBox.left - 0.5 && fit.last.right <= fit.textBox.right + 0.5, `${fit.text}: last character inside the text`).toBe(true);
  expect(inside(fit.last, fit.box), `${fit.text}: last character inside the toast`).toBe(true);
  expect(inside(fit.textBox, fit.box), `${fit.text}: text inside the toast`).toBe(true);
  expect(inside(fit.box, fit.viewport), `${fit.text}: toast inside the window`).toBe(true);
  for (const a of fit.actions) {
    expect(inside(a, fit.box), `${fit.text}: button inside the toast`).toBe(true);
    expect(overlaps(a, fit.textBox), `${fit.text}: button beside the text, not over it`).toBe(false);
  }
}

const LONG_TITLE = '把第三季度的发布会物料清单和设计师再对一遍,顺便确认海报尺寸、展台搭建时间和嘉宾名单的最终版本';

describe('texts a new user meets fit their boxes', () => {
  const app = useServedDist();
  let opened: Opened | null = null;
  afterEach(async () => {
    await opened?.context.close();
    opened = null;
  });

  for (const theme of ['light', 'dark'] as const) {
    for (const width of [1500, 800]) {
      it(`toasts keep their whole text, a long one wrapping, the undo beside it (${width} px, ${theme})`, async () => {
        opened = await openApp(app.browser, app.site.url, { shell: { platform: 'linux' }, prefs: { appearance: theme }, width, height: 860, noSettings: true });
        const { page, errors } = opened;
        await page.click('[data-pane="list"]');
        const add = page.locator('[data-testid="todo-quick-add"]');
        // Each after its own Enter: a key press lets go of the toast before it.
        const heights: number[] = [];
        for (const title of ['体检', LONG_TITLE]) {
          await add.fill(title);
          await add.press('Enter');
          await expect.poll(() => toastTexts(page)).toEqual([`加好了 —— 未安排 ${title}`]);
          await toastsSettled(page);
          const [fit] = await toastFits(page);
          expectWhole(fit);
          expect(fit.actions).toHaveLength(1);
          heights.push(fit.textBox.bottom - fit.textBox.top);
          await page.screenshot({ path: join(SHOTS, `toast-fit-${title === '体检' ? 'short' : 'long'}-${width}-${theme}.png`) });
        }
        // The long one takes more lines instead of losing its end.
        expect(heights[1]).toBeGreaterThan(heights[0] * 1.5);

        // The about page's no-channel toast, in Chinese words only.
        await page.click('.left-rail button[title="设置"]');
        await section(page, 'about');
        await page.click('[data-testid="check-update"]');
        await expect.poll(() => toastTexts(page)).toContain('这个构建没有更新通道 —— 新版本请手动下载安装包');
        await toastsSettled(page);
        const channel = (await toastFits(page)).find((f) => f.text.startsWith('这个构建'))!;
        expectWhole(channel);
        await page.screenshot({ path: join(SHOTS, `toast-fit-about-${width}-${theme}.png`) });
        expect(errors).toEqual([]);
      });

      it(`the chat header says there is no model, or names the offline one, never "在线" (${width} px, ${theme})`, async () => {
        for (const localReady of [false, true]) {
          opened = await openApp(app.browser, app.site.url, { shell: { platform: 'linux', localReady }, prefs: { appearance: theme }, width, height: 860, noSettings: true });
          const { page, errors } = opened;
          const chip = page.locator('[data-testid="chat-mode"]');
          await expect.poll(() => chip.getAttribute('data-mode')).toBe(localReady ? 'local' : 'none');
          expect((await chip.textContent())?.trim()).toBe(localReady ? '本机模型' : '未接模型');
          expect(await chip.getAttribute('title')).toContain('这个版本没有云端');
          // No green dot, and the local chip is not said twice.
          expect(await chip.locator('.dot:not(.hollow)').count()).toBe(0);
          expect(await page.locator('[data-testid="chat-local-chip"]').count()).toBe(0);
          const fit = await chip.evaluate((el) => {
            const r = el.getBoundingClientRect();
            const head = el.closest('header')!.getBoundingClientRect();
            return { sw: el.scrollWidth, cw: el.clientWidth, inHead: r.left >= head.left && r.right <= head.right && r.top >= head.top && r.bottom <= head.bottom };
          });
          expect(fit.sw).toBeLessThanOrEqual(fit.cw);
          expect(fit.inHead).toBe(true);
          await page.locator('[data-testid="chat-panel"] header').screenshot({ path: join(SHOTS, `chat-head-${localReady ? 'local' : 'none'}-${width}-${theme}.png`) });
          expect(errors).toEqual([]);
          await opened.context.close();
          opened = null;
        }
      });

      it(`an event without an end shows no end time in the editor until one is typed (${width} px, ${theme})`, async () => {
        // Today at 15:00 (the suite runs in Shanghai time), so the day view shows it at once.
        const three = new Date();
        three.setHours(15, 0, 0, 0);
        const checkup = { id: 'e-checkup', title: '体检', startAt: three.toISOString(), remindBeforeMin: 15, repeat: 'none', activity: [] };
        opened = await openApp(app.browser, app.site.url, {
          shell: { platform: 'linux' },
          prefs: { appearance: theme },
          stored: { events: [checkup], todos: [], trash: [], slots: [] },
          width,
          height: 860,
          noSettings: true,
        });
        const { page, errors } = opened;
        await page.locator('[data-testid="cal-event"][data-event-id="e-checkup"]').click();
        await page.locator('[data-testid="item-detail"] button[title="编辑"]').click();
        const editor = page.locator('[data-event-editor]');
        await editor.waitFor();
        await animationsDone(page);
        const end = editor.getByLabel('结束时刻');
        expect(await editor.getByLabel('开始时刻').inputValue()).toBe('15:00');
        expect(await end.inputValue()).toBe('');
        const ghost = editor.getByTestId('editor-end-ghost');
        expect(await ghost.textContent()).toBe('(可留空)');
        const measure = () =>
          page.evaluate(() => {
            const input = document.querySelector('[data-event-editor] input[aria-label="结束时刻"]') as HTMLInputElement;
            const ghost = document.querySelector('[data-testid="editor-end-ghost"]') as HTMLElement | null;
            const box = input.getBoundingClientRect();
            if (!ghost) return { color: getComputedStyle(input).color, ghost: null };
            const range = document.createRange();
            const node = ghost.firstChild as Text;
            range.setStart(node, node.length - 1);
            range.setEnd(node, node.length);
            const last = range.getBoundingClientRect();
            const g = ghost.getBoundingClientRect();
            return {
              color: getComputedStyle(input).color,
              ghost: { visible: getComputedStyle(ghost).display !== 'none', inBox: g.left >= box.left && last.right <= box.right - 4 && g.top >= box.top && g.bottom <= box.bottom },
            };
          });
        // Empty: the field's own sample time is hidden and the words sit inside the box.
        expect(await measure()).toEqual({ color: 'rgba(0, 0, 0, 0)', ghost: { visible: true, inBox: true } });
        await editor.screenshot({ path: join(SHOTS, `editor-end-empty-${width}-${theme}.png`) });
        // Typing in it shows the field as it is; a typed end replaces the words.
        await end.focus();
        expect((await measure()).ghost?.visible).toBe(false);
        expect((await measure()).color).not.toBe('rgba(0, 0, 0, 0)');
        await end.fill('15:45');
        await editor.getByRole('heading').click();
        const typed = await measure();
        expect(typed.ghost).toBeNull();
        expect(typed.color).not.toBe('rgba(0, 0, 0, 0)');
        await editor.screenshot({ path: join(SHOTS, `editor-end-typed-${width}-${theme}.png`) });
        expect(errors).toEqual([]);
      });
    }
  }
});
