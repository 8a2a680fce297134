import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useServedDist } from './harness';
import { at, openScreen, settle, SHOTS, toastTexts } from './screens';

// Wednesday 16 December 2026, 10:00 in Shanghai; the week (Monday start) runs 14–20 December.
const T0 = at('2026-12-16T10:00:00+08:00');
const TODAY = '2026-12-16';

const habit = (id: string, title: string, per: 'day' | 'week', times: number, checkIns: string[], extra = {}) => ({
  id,
  title,
  cadence: { per, times },
  checkIns,
  createdAt: '2026-11-01T00:00:00.000Z',
  ...extra,
});

const HABITS = [
  habit('h1', '喝八杯水', 'day', 3, [TODAY, TODAY]),
  habit('h2', '游泳', 'week', 2, ['2026-12-14', '2026-12-15']),
  habit('h3', '早睡', 'day', 1, ['2026-12-10', '2026-12-11', '2026-12-12', '2026-12-13', '2026-12-14', '2026-12-15']),
];
const doc = (habits: unknown[], habitTrash: unknown[] = []) => ({ goals: { goals: [], goalTrash: [], habits, habitTrash } });

const stored = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem('mivo:goals') ?? 'null') as { habits: { id: string; checkIns: string[]; cadence: unknown }[] });

describe('habits screen in chromium', () => {
  const app = useServedDist();

  it('a habit 3 times a day: 2/3, a click makes it full, another says full, Ctrl+click takes one back', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'habits', stored: doc(HABITS) });
    const tick = page.locator('[data-testid="habit-tick-h1"]');
    expect(await tick.textContent()).toContain('2/3');
    expect(await page.textContent('[data-testid="habit-head-sub"]')).toBe('3 个在养 · 今天还有 2 个没打');
    await tick.click();
    expect(await tick.getAttribute('aria-pressed')).toBe('true');
    expect(await page.textContent('[data-testid="habit-head-sub"]')).toBe('3 个在养 · 今天还有 1 个没打');
    expect(await page.textContent('[data-testid="habit-summary-num"]')).toBe('2');
    await tick.click();
    await expect.poll(() => toastTexts(page)).toContain('今天已打满 3 次;Ctrl+点一下减一次');
    await tick.click({ modifiers: ['Control'] });
    expect(await tick.textContent()).toContain('2/3');
    await expect.poll(async () => (await stored(page)).habits[0].checkIns).toEqual([TODAY, TODAY]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a weekly habit: a full week refuses Wednesday, Monday takes its check-in back, days to come are inert', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'habits', stored: doc(HABITS) });
    await page.click('[data-testid="habit-tick-h2"]');
    await expect.poll(() => toastTexts(page)).toContain('这周已经打满 2 次了 —— 再打一次不算数');
    expect(await page.textContent('[data-testid="habit-status-h2"]')).toBe('这周够了 · 2 次');
    const week = page.locator('[data-testid="habit-week-h2"]');
    await week.locator('[data-day="2026-12-14"]').click();
    await expect.poll(async () => (await stored(page)).habits[1].checkIns).toEqual(['2026-12-15']);
    expect(await page.textContent('[data-testid="habit-status-h2"]')).toBe('这周 1 / 2 次');
    const thursday = week.locator('[data-day="2026-12-17"]');
    expect(await thursday.evaluate((e) => e.tagName)).toBe('SPAN');
    expect(await thursday.getAttribute('title')).toBe('12月17日 还没到');
    // A right click on a day with a check-in takes it away.
    await week.locator('[data-day="2026-12-15"]').click({ button: 'right' });
    await expect.poll(async () => (await stored(page)).habits[1].checkIns).toEqual([]);
    expect(await page.textContent('[data-testid="habit-streak-h3"]')).toBe('连着 6 天');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('frequency: 25 caps at 20, 0 is ignored, weekly starts at 3 times', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'habits', stored: doc(HABITS) });
    await page.click('[data-testid="habit-freq-h3"]');
    const times = page.locator('[data-anchored-pop] [data-testid="freq-times"]');
    await times.fill('25');
    await times.press('Enter');
    expect(await page.textContent('[data-testid="habit-freq-h3"]')).toBe('每天 20 次');
    expect(await times.inputValue()).toBe('20');
    expect(await page.isDisabled('[data-anchored-pop] button[aria-label="多一次"]')).toBe(true);
    expect(await page.textContent('[data-anchored-pop] .hint')).toContain('二十次到头了');
    await times.fill('0');
    await times.press('Enter');
    expect(await times.inputValue()).toBe('20');
    await page.click('[data-anchored-pop] [data-testid="freq-week"]');
    expect(await page.textContent('[data-testid="habit-freq-h3"]')).toBe('每周 3 次');
    await expect.poll(async () => (await stored(page)).habits[2].cadence).toEqual({ per: 'week', times: 3 });
    await page.keyboard.press('Escape');
    expect(await page.$('[data-anchored-pop]')).toBeNull();
    expect(errors).toEqual([]);
    await page.close();
  });

  it('empty state, create with undo, delete to the trash, restore and purge', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'habits', stored: doc([]) });
    expect(await page.textContent('.empty h2')).toBe('还没有习惯');
    expect(await page.$('[data-testid="trash-group"]')).toBeNull();
    await page.click('[data-testid="habit-empty-new"]');
    const form = page.locator('[data-testid="habit-form"]');
    // A blank title creates nothing.
    await form.locator('input[placeholder="想养成什么?"]').fill('   ');
    expect(await form.locator('button[type="submit"]').isDisabled()).toBe(true);
    await form.locator('input[placeholder="想养成什么?"]').fill('冥想');
    await form.locator('[data-testid="freq-week"]').click();
    expect(await page.textContent('[data-testid="habit-freq-hint"]')).toBe('一周打满 3 次算数,哪几天你自己定。');
    await form.locator('button:has-text("建好")').click();
    await expect.poll(() => toastTexts(page)).toContain('习惯建好了 —— 冥想');
    expect(await page.locator('[data-habit-card]').count()).toBe(1);
    await page.click('[data-testid="toaster"] .toast:has-text("习惯建好了") button:has-text("撤销")');
    expect(await page.locator('[data-habit-card]').count()).toBe(0);

    // Again, then delete: the trash group shows it, restore brings it back, purge removes it.
    await page.click('[data-testid="habit-empty-new"]');
    await page.fill('[data-testid="habit-form"] input', '冥想');
    await page.click('[data-testid="habit-form"] button:has-text("建好")');
    await page.click('[data-habit-card] .del');
    await expect.poll(() => toastTexts(page)).toContain('「冥想」删了');
    await page.click('[data-testid="trash-toggle"]');
    expect(await page.textContent('[data-testid="trash-row"]')).toContain('删于 12月16日 10:00');
    await page.click('[data-testid="trash-restore"]');
    expect(await page.locator('[data-habit-card]').count()).toBe(1);
    expect(await page.$('[data-testid="trash-group"]')).toBeNull();
    await page.click('[data-habit-card] .del');
    // The group keeps the user's last choice while the screen is open.
    expect(await page.getAttribute('[data-testid="trash-toggle"]', 'aria-expanded')).toBe('true');
    await page.click('[data-testid="trash-purge"]');
    await expect.poll(() => toastTexts(page)).toContain('「冥想」已从垃圾箱删掉');
    expect(await page.$('[data-testid="trash-group"]')).toBeNull();
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a record this version cannot read costs one card, not the screen', async () => {
    const broken = { id: 'h9', title: { zh: '打球' }, cadence: { per: 'month', times: 1 }, checkIns: [] };
    const { page } = await openScreen(app.browser, app.site.url, { time: T0, view: 'habits', stored: doc([HABITS[0], broken]) });
    expect(await page.locator('[data-habit-card]').count()).toBe(1);
    const card = page.locator('[data-testid="habit-broken"]');
    expect(await card.textContent()).toContain('这条习惯读不出来');
    expect(await card.textContent()).toContain('id h9');
    // Counts use only the records that can be read.
    expect(await page.textContent('[data-testid="habit-head-sub"]')).toBe('1 个在养 · 今天还有 1 个没打');
    await card.locator('button').click();
    expect(await page.$('[data-testid="habit-broken"]')).toBeNull();
    await page.close();
  });

  it.each(['light', 'dark'] as const)('screenshots, %s theme', async (theme) => {
    const { page, errors } = await openScreen(app.browser, app.site.url, {
      time: T0,
      view: 'habits',
      theme,
      stored: doc([...HABITS, habit('h4', '读书半小时,睡前别刷手机', 'day', 1, [TODAY], { note: '纸质书也行' })], [
        { ...habit('h5', '背单词', 'day', 1, []), deletedAt: '2026-12-15T12:30:00.000Z' },
      ]),
    });
    await page.click('[data-testid="trash-toggle"]');
    await page.screenshot({ path: join(SHOTS, `habits-${theme}.png`) });
    await page.click('[data-testid="habit-freq-h1"]');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `habits-freq-${theme}.png`) });
    await page.keyboard.press('Escape');
    await page.click('[data-testid="habit-new"]');
    await page.fill('[data-testid="habit-form"] input', '每天走一万步');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `habits-form-${theme}.png`) });
    await page.keyboard.press('Escape');
    await page.setViewportSize({ width: 1000, height: 900 });
    await page.screenshot({ path: join(SHOTS, `habits-1000-${theme}.png`) });
    expect(errors).toEqual([]);
    await page.close();
  });
});
