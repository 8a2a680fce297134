import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { animationsDone, useServedDist } from './harness';
import { SHOTS, toastTexts } from './screens';
import { openApp, storedEntry, type Opened, type SettingsOpen } from './settingsKit';

describe('first-run dialog', () => {
  const app = useServedDist();
  let opened: Opened | null = null;
  afterEach(async () => {
    await opened?.context.close();
    opened = null;
  });

  // A first start: nothing stored but the quiet care settings.
  async function firstStart(o: SettingsOpen = {}): Promise<Opened> {
    opened = await openApp(app.browser, app.site.url, { ...o, noSettings: true, prefs: { ftuDone: undefined, everEntered: undefined, ...(o.prefs ?? {}) } });
    await opened.page.waitForSelector('[data-testid="first-run"]');
    return opened;
  }

  const count = (page: Page) => page.textContent('[data-testid="step-dots"] .count');
  const step = (page: Page) => page.getAttribute('[data-testid="first-run"] [role="dialog"]', 'data-step');
  const schedule = (page: Page, shell: boolean) => Promise.all([storedEntry(page, shell, 'todos'), storedEntry(page, shell, 'events')]);

  const openMini = (page: Page) => page.evaluate(() => (window as any).__fakeShell.emit('mivo://mini-toggled'));

  it('with a hot key: name, the try-out of the key in force that only the opened mini bar passes, a first item, then never again', async () => {
    // Another program held Alt+Space at start, so Ctrl+Alt+Space is the key that works.
    const { page, errors } = await firstStart({ shell: { platform: 'linux', activeHotkey: 'Ctrl+Alt+Space' } });
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-testid') === 'ftu-name');
    expect(await count(page)).toBe('1 / 3');
    await page.keyboard.type('小安');
    await page.keyboard.press('Enter');
    await expect.poll(() => step(page)).toBe('1');
    expect(await count(page)).toBe('2 / 3');
    await expect.poll(() => page.textContent('[data-testid="first-run"] h2')).toBe('按一下 Ctrl + Alt+Space 试试');
    expect(await page.$$eval('[data-testid="ftu-caps"] kbd', (els) => els.map((e) => e.textContent))).toEqual(['Ctrl', 'Alt', 'Space']);
    expect(await page.isDisabled('[data-testid="ftu-next2"]')).toBe(true);
    // A press that reaches the page was grabbed by no one of ours: it opened no bar and counts for nothing.
    await page.keyboard.press('Alt+Space');
    await page.keyboard.press('Control+Alt+Space');
    expect(await page.isDisabled('[data-testid="ftu-next2"]')).toBe(true);
    expect(await page.textContent('[data-testid="first-run"] h2')).toBe('按一下 Ctrl + Alt+Space 试试');
    await openMini(page);
    await expect.poll(() => page.textContent('[data-testid="first-run"] h2')).toBe('按到了');
    await page.click('[data-testid="ftu-next2"]');
    await expect.poll(() => step(page)).toBe('2');
    expect(await count(page)).toBe('3 / 3');
    await page.getByRole('button', { name: '每天 19:00 提醒我吃药' }).click();
    expect(await page.inputValue('[data-testid="ftu-first"]')).toBe('每天 19:00 提醒我吃药');
    await page.fill('[data-testid="ftu-first"]', '明天早上 9 点开周会');
    await page.click('[data-testid="ftu-done"]');
    await page.waitForSelector('[data-testid="first-run"]', { state: 'detached' });
    await expect.poll(() => toastTexts(page)).toEqual([expect.stringMatching(/^记下了 · \d{1,2}月\d{1,2}日 09:00 开周会$/)]);
    await expect.poll(() => storedEntry(page, true, 'prefs')).toMatchObject({ ftuDone: true, nickname: '小安' });
    await expect.poll(async () => (await schedule(page, true)).flat().length).toBe(1);

    await page.reload();
    await page.waitForSelector('[data-testid="main-root"] .left-rail');
    await page.waitForTimeout(500);
    expect(await page.locator('[data-testid="first-run"]').count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('the mini bar opening also counts as the press; a build without a cloud says nothing of usage statistics', async () => {
    const { page, errors } = await firstStart({ shell: { platform: 'linux' } });
    await page.click('[data-testid="ftu-next"]');
    await expect.poll(() => step(page)).toBe('1');
    await openMini(page);
    await expect.poll(() => page.isDisabled('[data-testid="ftu-next2"]')).toBe(false);
    await page.click('[data-testid="ftu-next2"]');
    await page.waitForSelector('[data-testid="ftu-first"]');
    // This build has no cloud address: nothing is ever sent, so nothing is promised or switched.
    expect(await page.locator('[data-testid="ftu-stats"], [data-testid="ftu-telemetry"]').count()).toBe(0);
    expect(await page.textContent('[data-testid="first-run"]')).not.toContain('匿名');
    await page.click('[data-testid="ftu-done"]');
    await page.waitForSelector('[data-testid="first-run"]', { state: 'detached' });
    // Nothing typed: it only finishes, with an empty nickname.
    await expect.poll(() => storedEntry(page, true, 'prefs')).toMatchObject({ ftuDone: true, nickname: '' });
    expect((await schedule(page, true)).flat()).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('on a phone there is no hot-key step: 1 / 2, then 2 / 2; skipping adds nothing and closes for good', async () => {
    const { page, errors } = await firstStart({ shell: { platform: 'android' }, width: 390, height: 800 });
    expect(await count(page)).toBe('1 / 2');
    await page.fill('[data-testid="ftu-name"]', '   ');
    await page.keyboard.press('Enter');
    await expect.poll(() => step(page)).toBe('2');
    expect(await count(page)).toBe('2 / 2');
    await page.fill('[data-testid="ftu-first"]', '周五前把周报交了');
    await page.screenshot({ path: `${SHOTS}/first-run-phone.png` });
    await page.click('[data-testid="ftu-skip"]');
    await page.waitForSelector('[data-testid="first-run"]', { state: 'detached' });
    await expect.poll(() => storedEntry(page, true, 'prefs')).toMatchObject({ ftuDone: true, nickname: '' });
    expect((await schedule(page, true)).flat()).toEqual([]);
    await page.reload();
    await page.waitForSelector('[data-testid="main-root"]');
    await page.waitForTimeout(500);
    expect(await page.locator('[data-testid="first-run"]').count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('with no combination registered the step names none and offers the recorder and the skip', async () => {
    const { page, errors } = await firstStart({ shell: { platform: 'linux', activeHotkey: '' } });
    await page.click('[data-testid="ftu-next"]');
    await expect.poll(() => page.textContent('[data-testid="first-run"] h2')).toBe('现在没有可用的快捷键');
    expect(await page.locator('[data-testid="ftu-caps"]').count()).toBe(0);
    await page.keyboard.press('Alt+Space');
    expect(await page.isDisabled('[data-testid="ftu-next2"]')).toBe(true);
    await page.getByRole('button', { name: '按不出来,先跳过' }).click();
    await expect.poll(() => step(page)).toBe('2');
    expect(errors).toEqual([]);
  });

  it.each(['light', 'dark'] as const)('screenshots of the three steps (%s)', async (theme) => {
    const { page, errors } = await firstStart({ shell: { platform: 'linux', activeHotkey: 'Ctrl+Alt+Space' }, prefs: { appearance: theme } });
    await animationsDone(page);
    await page.screenshot({ path: `${SHOTS}/first-run-0-${theme}.png` });
    await page.click('[data-testid="ftu-next"]');
    await expect.poll(() => page.textContent('[data-testid="first-run"] h2')).toBe('按一下 Ctrl + Alt+Space 试试');
    await animationsDone(page);
    await page.screenshot({ path: `${SHOTS}/first-run-1-${theme}.png` });
    await openMini(page);
    await expect.poll(() => page.isDisabled('[data-testid="ftu-next2"]')).toBe(false);
    await animationsDone(page);
    await page.screenshot({ path: `${SHOTS}/first-run-1-pressed-${theme}.png` });
    await page.click('[data-testid="ftu-next2"]');
    await expect.poll(() => step(page)).toBe('2');
    await animationsDone(page);
    await page.screenshot({ path: `${SHOTS}/first-run-2-${theme}.png` });
    expect(errors).toEqual([]);
  });
});
