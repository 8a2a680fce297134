import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { skipFirstRun, useServedDist, watchErrors } from './harness';
import { SHOTS } from './screens';

type Box = { x: number; y: number; width: number; height: number };
const overlaps = (a: Box, b: Box) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/** The font the page actually drew a node's text with. */
async function renderedFonts(page: Page, selector: string): Promise<string[]> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.enable');
  await cdp.send('CSS.enable');
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
  await cdp.detach();
  return fonts.map((f) => f.familyName);
}

async function boxesOf(page: Page, selector: string): Promise<Box[]> {
  return page.$$eval(selector, (els) =>
    els.map((e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    }),
  );
}

describe('desktop and phone layouts in chromium', () => {
  const app = useServedDist();

  it.each(['light', 'dark'])('desktop, %s theme: rail, chat panel collapsing below 800 px', async (theme) => {
    const page = await app.browser.newPage({ viewport: { width: 1500, height: 900 } });
    await skipFirstRun(page);
    const errors = watchErrors(page);
    await page.goto(app.site.url);
    await page.waitForSelector('[data-testid="main-root"] .left-rail');
    await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);

    const canvas = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(canvas).toBe(theme === 'dark' ? 'rgb(20, 23, 29)' : 'rgb(238, 241, 246)');

    // The rail's parts sit one under another, none on top of another.
    const parts = [
      ...(await boxesOf(page, '.left-rail .logo')),
      ...(await boxesOf(page, '.left-rail .item')),
      ...(await boxesOf(page, '[data-testid="rail-sync"]')),
      ...(await boxesOf(page, '.quota-ring')),
    ];
    expect(parts).toHaveLength(9);
    for (let i = 0; i < parts.length; i++)
      for (let j = i + 1; j < parts.length; j++) expect(overlaps(parts[i], parts[j]), `${i} and ${j}`).toBe(false);

    await page.click('button[title="专注"]');
    await page.waitForSelector('[data-view="focus"] .chat-box');
    const chatWidth = () => page.$eval('.chat-box', (e) => e.getBoundingClientRect().width);
    expect(await chatWidth()).toBe(424);

    // The sync card carries Chinese text: it must come out in the CJK font.
    await page.hover('[data-testid="rail-sync"]');
    await page.waitForSelector('[data-testid="rail-sync-tip"]');
    expect(await renderedFonts(page, '[data-testid="rail-sync-tip"] .d')).toContain('Noto Sans CJK SC');
    const tip = (await boxesOf(page, '[data-testid="rail-sync-tip"]'))[0];
    const sync = (await boxesOf(page, '[data-testid="rail-sync"]'))[0];
    // 8 px right of the button, centred on it.
    expect(tip.x).toBeCloseTo(sync.x + sync.width + 8, 0);
    expect(tip.y + tip.height / 2).toBeCloseTo(sync.y + sync.height / 2, 0);
    await page.screenshot({ path: join(SHOTS, `desktop-1500-${theme}.png`) });

    await page.setViewportSize({ width: 799, height: 900 });
    await expect.poll(chatWidth).toBe(46);
    await page.screenshot({ path: join(SHOTS, `desktop-799-${theme}.png`) });
    await page.setViewportSize({ width: 800, height: 900 });
    await expect.poll(chatWidth).toBe(424);
    await page.screenshot({ path: join(SHOTS, `desktop-800-${theme}.png`) });

    expect(errors).toEqual([]);
    await page.close();
  });

  it('every screen with a chat column shows the chat in it; settings has none', async () => {
    const page = await app.browser.newPage({ viewport: { width: 1500, height: 900 } });
    await skipFirstRun(page);
    const errors = watchErrors(page);
    await page.goto(app.site.url);
    await page.waitForSelector('[data-testid="main-root"] .left-rail');
    for (const label of ['今天', '专注', '目标', '习惯', '提醒']) {
      await page.click(`.left-rail button[title="${label}"]`);
      await page.waitForSelector('[data-view] [data-testid="chat-panel"]', { timeout: 20_000 });
      expect(await page.locator('[data-testid="chat-panel"]').count(), label).toBe(1);
    }
    await page.click('.left-rail button[title="设置"]');
    await page.waitForSelector('[data-view="settings"]');
    expect(await page.locator('[data-testid="chat-panel"]').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it.each(['light', 'dark'])('desktop, %s theme: an update offer takes its own row above the rail and the view', async (theme) => {
    const page = await app.browser.newPage({ viewport: { width: 1200, height: 800 } });
    await skipFirstRun(page);
    const errors = watchErrors(page);
    await page.goto(app.site.url);
    await page.waitForSelector('[data-testid="main-root"] .left-rail');
    await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
    const railBefore = (await boxesOf(page, '.left-rail .logo'))[0];
    await page.evaluate(() => (window as unknown as { __mivoAutomation: { offerUpdate(v: string): void } }).__mivoAutomation.offerUpdate('0.3.0'));
    await page.waitForSelector('[data-testid="update-banner"]');

    const banner = (await boxesOf(page, '[data-testid="update-banner"]'))[0];
    expect(banner.y).toBe(0);
    expect(banner.width).toBe(1200);
    const covered = [
      ...(await boxesOf(page, '.left-rail .logo')),
      ...(await boxesOf(page, '.left-rail .item')),
      ...(await boxesOf(page, '.left-rail')),
      ...(await boxesOf(page, '[data-view]')),
    ];
    for (const box of covered) expect(overlaps(banner, box), JSON.stringify(box)).toBe(false);
    // The rail moved down by the banner's height, and the window still does not scroll.
    expect((await boxesOf(page, '.left-rail .logo'))[0].y).toBeCloseTo(railBefore.y + banner.height, 0);
    expect(await page.evaluate(() => document.scrollingElement!.scrollHeight)).toBe(800);
    await page.screenshot({ path: join(SHOTS, `desktop-update-banner-${theme}.png`) });

    await page.click('[data-testid="update-banner"] button[title="关掉"]');
    await page.waitForSelector('[data-testid="update-banner"]', { state: 'detached' });
    expect((await boxesOf(page, '.left-rail .logo'))[0].y).toBeCloseTo(railBefore.y, 0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('phone: three tabs over a bottom bar, labels in the CJK font', async () => {
    const context = await app.browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    await skipFirstRun(context);
    const page = await context.newPage();
    const errors = watchErrors(page);
    await page.goto(app.site.url);
    await page.waitForSelector('[data-testid="main-root"].mobile');
    expect(await page.$$eval('.bottom-bar .tab', (els) => els.map((e) => e.textContent?.trim()))).toEqual(['对话', '日程', '我的']);
    const tabs = await boxesOf(page, '.bottom-bar .tab');
    expect(tabs.map((t) => [t.width, t.height])).toEqual([
      [88, 64],
      [88, 64],
      [88, 64],
    ]);
    expect(overlaps(tabs[0], tabs[1]) || overlaps(tabs[1], tabs[2])).toBe(false);
    const bar = (await boxesOf(page, '.bottom-bar'))[0];
    expect(bar.y + bar.height).toBeLessThanOrEqual(844);
    expect(await renderedFonts(page, '.bottom-bar .tab .label')).toContain('Noto Sans CJK SC');
    await page.tap('.bottom-bar .tab:nth-child(2)');
    expect(await page.$eval('.bottom-bar .tab:nth-child(2)', (e) => e.getAttribute('aria-current'))).toBe('page');
    await page.screenshot({ path: join(SHOTS, 'phone.png') });
    expect(errors).toEqual([]);
    await context.close();
  });
});
