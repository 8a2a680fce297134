import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useServedDist } from './harness';
import { at, openScreen, settle, SHOTS, toastTexts } from './screens';

// Wednesday 16 December 2026, 10:00 in Shanghai.
const T0 = at('2026-12-16T10:00:00+08:00');

const goal = (id: string, title: string, extra: Record<string, unknown> = {}) => ({
  id,
  title,
  createdAt: '2026-12-01T00:00:00.000Z',
  ...extra,
});
const todo = (id: string, title: string, extra: Record<string, unknown> = {}) => ({
  id,
  title,
  priority: 'mid',
  done: false,
  activity: [],
  ...extra,
});
const doc = (goals: unknown[], goalTrash: unknown[] = []) => ({ goals, goalTrash, habits: [], habitTrash: [] });

const GOALS = [
  goal('g1', '跑完半程马拉松', { emoji: '🏃', targetAt: '2026-12-16', note: '每周三次,慢慢加量' }),
  goal('g2', '读完十二本书', { emoji: '📚', targetAt: '2026-12-15' }),
  goal('g3', '存够旅行的钱', { emoji: '💰', targetNote: '账户里有两万块' }),
];
const TODOS = [
  todo('i1', '报名比赛', { goalId: 'g3', done: true }),
  todo('i2', '买跑鞋', { goalId: 'g3' }),
  todo('i3', '订酒店', { goalId: 'g3' }),
  todo('i4', '做预算表', { goalId: 'g3' }),
  todo('i5', '整理书单', { dueAt: '2026-12-18T09:00:00+08:00' }),
  todo('i6', '已经做完的事', { done: true }),
];

/** Text of an element with its runs of white space made single spaces. */
const text = async (page: Page, sel: string) => ((await page.textContent(sel)) ?? '').replace(/\s+/g, ' ').trim();

const order = (page: Page) => page.$$eval('[data-testid="goal-section-open"] [data-goal-card]', (els) => els.map((e) => (e as HTMLElement).dataset.goalCard));

async function dragCard(page: Page, id: string, to: { x: number; y: number }) {
  // Under the ring's caption: part of the card, none of its controls.
  const box = (await page.locator(`[data-goal-card="${id}"]`).boundingBox())!;
  await page.mouse.move(box.x + 50, box.y + box.height - 6);
  await page.mouse.down();
  await page.mouse.move(box.x + 53, box.y + box.height - 2, { steps: 2 });
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await page.mouse.up();
}

describe('goals screen in chromium', () => {
  const app = useServedDist();

  it('a goal without a date or a sentence is refused; with a date it is made, with undo', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'goals', stored: { goals: doc([]) } });
    expect(await page.textContent('[data-testid="goal-empty"] h2')).toBe('还没有目标');
    await page.click('[data-testid="goal-empty-new"]');
    await page.fill('[data-testid="goal-form"] input[placeholder="想达成什么?"]', '学会游泳');
    await page.click('[data-testid="goal-form"] button[type="submit"]');
    await expect.poll(() => toastTexts(page)).toContain('再给一个「怎么算做到了」—— 期限,或者一句达成判定');
    expect(await page.isVisible('[data-testid="goal-form"]')).toBe(true);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('mivo:goals')!).goals)).toEqual([]);

    // A flag typed into the custom field is one emoji.
    await page.fill('[data-testid="goal-form"] [data-testid="emoji-custom"]', '🇨🇳');
    await page.press('[data-testid="goal-form"] [data-testid="emoji-custom"]', 'Enter');
    expect(await page.textContent('[data-testid="goal-form-emoji"]')).toBe('🇨🇳');
    await page.click('[data-testid="goal-due-btn"]');
    await page.click('[data-testid="goal-due-cal"] [data-day="2026-12-19"]');
    expect(await page.textContent('[data-testid="goal-due-btn"]')).toContain('12月19日 · 还有 3 天');
    await page.click('[data-testid="goal-form"] button[type="submit"]');
    await expect.poll(() => toastTexts(page)).toContain('「学会游泳」建好了');
    const card = page.locator('[data-goal-card]');
    expect(await card.getAttribute('data-tone')).toBe('near');
    expect(await card.locator('[data-testid^="goal-emoji-"]').textContent()).toBe('🇨🇳');
    expect(await page.textContent('[data-testid="goal-counts"]')).toBe('1 个在追');
    await page.click('[data-testid="toaster"] .toast:has-text("建好了") button:has-text("撤销")');
    expect(await page.isVisible('[data-testid="goal-empty"]')).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('the habit link hands the title over to the habits screen', async () => {
    const { page } = await openScreen(app.browser, app.site.url, { time: T0, view: 'goals', stored: { goals: doc([]) } });
    await page.click('[data-testid="goal-new"]');
    await page.fill('[data-testid="goal-form"] input[placeholder="想达成什么?"]', '  多喝水 ');
    await page.click('[data-testid="goal-to-habit"]');
    await page.waitForSelector('[data-view="habits"] [data-testid="habit-form"], [data-testid="habit-form"]');
    expect(await page.inputValue('[data-testid="habit-form"] input')).toBe('多喝水');
    await page.close();
  });

  it('tones, the ring and reaching a goal through its to-dos; the attach list offers only free open to-dos', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'goals', stored: { goals: doc(GOALS), todos: TODOS } });
    expect(await page.getAttribute('[data-goal-card="g1"]', 'data-tone')).toBe('today');
    expect(await text(page, '[data-testid="goal-due-g1"]')).toBe('12月16日 今天到期');
    expect(await page.getAttribute('[data-goal-card="g2"]', 'data-tone')).toBe('over');
    expect(await text(page, '[data-testid="goal-due-g2"]')).toBe('12月15日 1 天前就该完成');
    expect(await page.textContent('[data-goal-card="g3"] [data-testid="goal-ring-cap"]')).toBe('1/4 件');
    expect(await page.getAttribute('[data-goal-card="g3"] [data-testid="goal-ring"]', 'data-finished')).toBe('1');
    expect(await page.textContent('[data-goal-card="g1"] [data-testid="goal-no-links"]')).toContain('还没挂待办上来');

    await page.click('[data-testid="goal-attach-g1"]');
    expect(await page.$$eval('[data-testid="goal-attach-list"] button', (els) => els.map((e) => e.dataset.testid))).toEqual([
      'goal-attach-row-i5',
    ]);
    expect(await page.textContent('[data-testid="goal-attach-row-i5"]')).toContain('12月18日');
    await page.click('[data-testid="goal-attach-row-i5"]');
    expect(await page.$('[data-testid="goal-attach-list"]')).toBeNull();
    expect(await page.textContent('[data-goal-card="g1"] [data-testid="goal-ring-cap"]')).toBe('0/1 件');
    await page.click('[data-testid="goal-attach-g2"]');
    expect(await page.textContent('[data-anchored-pop]')).toContain('没有还没挂目标的未完成待办');
    await page.keyboard.press('Escape');

    for (const id of ['i2', 'i3', 'i4']) await page.click(`[data-testid="goal-link-box-${id}"]`);
    expect(await page.textContent('[data-testid="goal-section-reached"] [data-testid="goal-done-line-g3"]')).toContain(
      '已达成 · 关联的都完成了',
    );
    expect(await page.getAttribute('[data-goal-card="g3"]', 'data-tone')).toBe('done');
    expect(await page.textContent('[data-testid="goal-counts"]')).toBe('2 个在追 · 1 个达成');
    // Reopening one of its to-dos takes it back into progress.
    await page.click('[data-testid="goal-link-box-i4"]');
    expect(await page.$('[data-testid="goal-section-reached"]')).toBeNull();

    // Marked by hand, then taken back.
    await page.click('[data-testid="goal-mark-g2"]');
    expect(await page.textContent('[data-testid="goal-done-line-g2"]')).toContain('你标的');
    await page.click('[data-testid="goal-unmark-g2"]');
    expect(await page.isVisible('[data-testid="goal-mark-g2"]')).toBe(true);

    // Unlinking leaves the to-do itself.
    await page.hover('[data-goal-card="g1"] .link');
    await page.click('[data-testid="goal-unlink-i5"]');
    // The save follows the frame that shows the change: the stored to-do catches up a moment later.
    const storedI5 = () => page.evaluate(() => (JSON.parse(localStorage.getItem('mivo:todos')!) as { id: string; goalId?: string }[]).find((t) => t.id === 'i5'));
    await expect.poll(async () => 'goalId' in ((await storedI5()) ?? {})).toBe(false);
    expect(await storedI5()).toMatchObject({ title: '整理书单' });
    expect(errors).toEqual([]);
    await page.close();
  });

  it('reorder by drag: the third onto the first goes first; over empty space it goes last', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'goals', stored: { goals: doc(GOALS), todos: TODOS } });
    // The cards come after the stored goals are read: wait for them before reading their places.
    await expect.poll(() => order(page), { timeout: 15_000 }).toEqual(['g1', 'g2', 'g3']);
    const first = (await page.locator('[data-goal-card="g1"]').boundingBox())!;
    await dragCard(page, 'g3', { x: first.x + 60, y: first.y + 40 });
    await expect.poll(() => order(page), { timeout: 15_000 }).toEqual(['g3', 'g1', 'g2']);
    await expect
      .poll(async () => (await page.evaluate(() => JSON.parse(localStorage.getItem('mivo:goals')!).goals)).map((g: { id: string; manualRank?: number }) => [g.id, g.manualRank]))
      .toEqual([
        ['g1', 1],
        ['g2', 2],
        ['g3', 0],
      ]);
    // Released over empty space below the cards: last.
    await dragCard(page, 'g3', { x: first.x + 40, y: 860 });
    await expect.poll(() => order(page), { timeout: 15_000 }).toEqual(['g1', 'g2', 'g3']);
    // A click on the card's buttons never starts a drag.
    await page.click('[data-testid="goal-mark-g1"]');
    await expect.poll(() => order(page), { timeout: 15_000 }).toEqual(['g2', 'g3']);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('delete goes to the trash, which restores; an emoji pick writes it', async () => {
    const { page } = await openScreen(app.browser, app.site.url, { time: T0, view: 'goals', stored: { goals: doc(GOALS), todos: TODOS } });
    await page.click('[data-goal-card="g2"] .delete');
    await expect.poll(() => toastTexts(page)).toContain('「读完十二本书」删了');
    await page.click('[data-testid="trash-toggle"]');
    await page.click('[data-testid="trash-restore"]');
    expect(await page.$('[data-goal-card="g2"]')).not.toBeNull();
    await page.click('[data-testid="goal-emoji-g1"]');
    expect(await page.getAttribute('[data-anchored-pop] [data-emoji="🏃"]', 'data-on')).toBe('1');
    await page.click('[data-anchored-pop] [data-emoji="🚀"]');
    expect(await page.textContent('[data-testid="goal-emoji-g1"]')).toBe('🚀');
    await page.close();
  });

  it.each(['light', 'dark'] as const)('screenshots, %s theme', async (theme) => {
    const { page, errors } = await openScreen(app.browser, app.site.url, {
      time: T0,
      view: 'goals',
      theme,
      stored: {
        goals: doc(
          [...GOALS, goal('g4', '搬进新家', { emoji: '🏠', targetAt: '2027-01-20', doneAt: '2026-12-10T00:00:00.000Z' })],
          [{ ...goal('g5', '学吉他', { targetNote: '能弹一首歌' }), deletedAt: '2026-12-14T08:00:00.000Z' }],
        ),
        todos: TODOS,
      },
    });
    await page.screenshot({ path: join(SHOTS, `goals-${theme}.png`) });
    await page.click('[data-testid="goal-new"]');
    await page.fill('[data-testid="goal-form"] input[placeholder="想达成什么?"]', '考到驾照');
    await page.click('[data-testid="goal-due-btn"]');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `goals-form-${theme}.png`) });
    await page.keyboard.press('Escape');
    await page.click('[data-testid="goal-attach-g3"]');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `goals-attach-${theme}.png`) });
    await page.keyboard.press('Escape');
    await page.setViewportSize({ width: 1000, height: 900 });
    await page.screenshot({ path: join(SHOTS, `goals-1000-${theme}.png`) });
    expect(errors).toEqual([]);
    await page.close();
  });
});
