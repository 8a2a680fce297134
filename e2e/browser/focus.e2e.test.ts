import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { useServedDist } from './harness';
import { at, openScreen, SHOTS, toastTexts } from './screens';

// Wednesday 16 December 2026, 09:00 in Shanghai.
const T0 = at('2026-12-16T09:00:00+08:00');
const MIN = 60_000;

function record(id: string, start: string, minutes: number, extra: Record<string, unknown> = {}) {
  const s = at(start);
  return {
    id,
    startAt: new Date(s).toISOString(),
    endAt: new Date(s + minutes * MIN).toISOString(),
    endedBy: 'done',
    mode: 'pomodoro',
    pausedMs: 0,
    ...extra,
  };
}

const TODOS = [
  { id: 'i1', title: '写周报', dueAt: '2026-12-18T18:00:00+08:00', priority: 'mid', done: false, activity: [] },
  { id: 'i2', title: '读完《设计心理学》第三章', priority: 'mid', done: false, activity: [] },
];
const RECORDS = [
  record('f1', '2026-12-16T07:40:00+08:00', 25, { todoId: 'i1' }),
  record('f2', '2026-12-15T20:00:00+08:00', 25, { todoId: 'i1' }),
  record('f3', '2026-12-15T21:00:00+08:00', 18, { endedBy: 'stopped' }),
  record('f4', '2026-12-12T10:00:00+08:00', 42, { mode: 'stopwatch', endedBy: 'stopped', todoId: 'i2' }),
  record('f5', '2026-12-16T23:00:00+08:00', 25),
];

describe('focus screen in chromium', () => {
  const app = useServedDist();

  it('a pomodoro: start, pause keeps the time, resume, run to its end, break, skip the break', async () => {
    const { page, errors, logs } = await openScreen(app.browser, app.site.url, { time: T0, view: 'focus', stored: { todos: TODOS } });
    const big = () => page.textContent('[data-testid="focus-big"]');
    expect(await big()).toBe('25:00');
    expect(await page.textContent('[data-testid="focus-sub"]')).toBe('还没开始');

    // Link a to-do before the start; the session carries it.
    await page.click('[data-testid="focus-link"]');
    await page.click('[data-testid="focus-picker"] [role="option"]:has-text("写周报")');
    await page.click('[data-testid="focus-start"]');
    await page.clock.runFor(10 * MIN);
    expect(await big()).toBe('15:00');
    expect(await page.getAttribute('[data-testid="focus-card"]', 'data-phase')).toBe('running');
    expect(Number(await page.getAttribute('[data-testid="focus-arc"]', 'data-progress'))).toBeCloseTo(0.4, 2);
    expect(await page.textContent('[data-testid="focus-state"]')).toBe('专注中');
    // The mode cannot change while it runs.
    expect(await page.isDisabled('[data-testid="focus-mode-stopwatch"]')).toBe(true);
    // The rail's badge follows the same beat as the ring.
    expect(await page.getAttribute('[data-testid="focus-badge"]', 'title')).toBe(`专注 · 还剩 ${await big()}`);

    await page.click('[data-testid="focus-pause"]');
    await page.clock.runFor(5 * MIN);
    expect(await big()).toBe('15:00');
    expect(await page.getAttribute('[data-testid="focus-card"]', 'data-phase')).toBe('paused');
    expect(await page.textContent('[data-testid="focus-badge"]')).toBe('暂停中');

    await page.click('[data-testid="focus-resume"]');
    await page.clock.runFor(15 * MIN + 2000);
    // Done: the end toast, the notification the browser platform stands in for, and the break.
    await expect.poll(() => toastTexts(page)).toContain('这一段跑完了');
    expect(logs.some((l) => l.includes('[mock notifyReminder] 这一段跑完了'))).toBe(true);
    expect(await page.getAttribute('[data-testid="focus-card"]', 'data-phase')).toBe('break');
    expect(await page.textContent('[data-testid="focus-state"]')).toBe('休息中');
    expect(await page.textContent('[data-testid="focus-badge"]')).toBe('歇');
    // 100 s into the break (the end was 2 s ago); the ring's clock reads once a second.
    await page.clock.runFor(98_000);
    expect(['3:20', '3:21']).toContain(await big());
    expect(await page.isVisible('[data-testid="focus-skip-break"]')).toBe(true);
    // 25 minutes linked to 写周报 and the day's first tomato.
    expect(await page.textContent('[data-testid="focus-today-minutes"]')).toBe('今天 25 分');
    expect(await page.textContent('[data-testid="focus-chart-todos"]')).toContain('写周报');

    await page.click('[data-testid="focus-skip-break"]');
    expect(await page.getAttribute('[data-testid="focus-card"]', 'data-phase')).toBe('idle');
    expect(await page.$('[data-testid="focus-badge"]')).toBeNull();
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a stopwatch ended early is recorded as it ran; stopping under a minute records nothing', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'focus' });
    await page.click('[data-testid="focus-mode-stopwatch"]');
    expect(await page.textContent('[data-testid="focus-big"]')).toBe('0:00');
    expect(await page.textContent('[data-testid="focus-sub"]')).toBe('正计时 · 还没开始');
    await page.click('[data-testid="focus-start"]');
    await page.clock.runFor(50_000);
    await page.click('[data-testid="focus-stop"]');
    await expect.poll(() => toastTexts(page)).toContain('不到一分钟,这次没记下');
    expect(await page.textContent('.records')).toContain('还没有专注记录');

    await page.click('[data-testid="focus-start"]');
    // The ticker beats once a second from its own phase: the shown time may trail by under a second.
    await page.clock.runFor(3 * MIN + 1000);
    expect(['3:00', '3:01']).toContain(await page.textContent('[data-testid="focus-big"]'));
    expect(await page.$('[data-testid="focus-ring-plain"]')).not.toBeNull();
    await page.click('[data-testid="focus-stop"]');
    await expect.poll(() => toastTexts(page)).toContain('你停下的 —— 已经专注的 3 分钟记下了');
    expect(await page.textContent('[data-testid="stream-row"] [data-testid="stream-endchip"]')).toBe('提前结束');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('with no open to-do the link button says so instead of opening an empty picker', async () => {
    const { page } = await openScreen(app.browser, app.site.url, { time: T0, view: 'focus' });
    await page.click('[data-testid="focus-link"]');
    await expect.poll(() => toastTexts(page)).toContain('现在没有未完成的待办可关联');
    expect(await page.$('[data-testid="focus-picker"]')).toBeNull();
    await page.close();
  });

  it('records: day list folds, a future record can be deleted, the calendar picks a day', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'focus', stored: { todos: TODOS, focusRecords: RECORDS } });
    const days = page.locator('[data-testid="stream-day"]');
    // The records are read in while the screen comes up: on a busy machine the list may draw a moment after it.
    await expect.poll(() => days.evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.open))).toEqual(['1', '1', '0']);
    expect(await page.textContent('[data-testid="focus-fold-all"]')).toBe('全部展开');
    await page.click('[data-testid="focus-fold-all"]');
    expect(await days.evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.open))).toEqual(['1', '1', '1']);

    // The future record is out of every total: today is one 25-minute tomato.
    expect(await page.textContent('[data-testid="focus-today-minutes"]')).toBe('今天 25 分');
    expect(await page.textContent('[data-testid="focus-total"]')).toBe('总共 2 个番茄 · 110 分');
    expect(await page.textContent('[data-testid="focus-best"]')).toBe('最长的一天 12月15日 · 43 分');
    const future = page.locator('[data-testid="stream-row"][data-future]');
    expect(await future.locator('[data-testid="stream-future"]').textContent()).toBe('时间在未来');
    await future.locator('[data-testid="stream-delete"]').click();
    await expect.poll(() => toastTexts(page)).toContain('这条记录删掉了');
    expect(await page.$('[data-testid="stream-row"][data-future]')).toBeNull();

    await page.click('[data-testid="focus-view-cal"]');
    const cell = (key: string) => page.locator(`[data-testid="focus-cell"][data-key="${key}"]`);
    expect(await cell('2026-12-16').getAttribute('data-sel')).toBe('1');
    expect(await cell('2026-12-15').getAttribute('data-level')).toBe('4');
    expect(await cell('2026-12-17').isDisabled()).toBe(true);
    await cell('2026-12-12').click();
    expect(await page.textContent('[data-testid="focus-cal"] [data-testid="stream-day-head"]')).toContain('12月12日');
    expect(await page.textContent('[data-testid="focus-cal"] [data-testid="stream-row"]')).toContain('读完《设计心理学》第三章');
    await page.click('button[aria-label="上一个月"]');
    expect(await page.textContent('[data-testid="focus-cal"] .month')).toBe('2026 年 11 月');
    expect(errors).toEqual([]);
    await page.close();
  });

  it.each(['light', 'dark'] as const)('screenshots, %s theme', async (theme) => {
    const { page, errors } = await openScreen(app.browser, app.site.url, {
      time: T0,
      view: 'focus',
      theme,
      stored: { todos: TODOS, focusRecords: RECORDS },
    });
    await page.click('[data-testid="focus-link"]');
    await page.click('[data-testid="focus-picker"] [role="option"]:has-text("写周报")');
    await page.click('[data-testid="focus-start"]');
    await page.clock.runFor(7 * MIN);
    await page.setViewportSize({ width: 1500, height: 1500 });
    await page.evaluate(() => document.querySelector('.page-with-chat .content')?.scrollTo(0, 0));
    await page.screenshot({ path: join(SHOTS, `focus-running-${theme}.png`) });
    await page.click('[data-testid="focus-view-cal"]');
    await page.evaluate(() => document.querySelector('[data-testid="focus-cal"]')?.scrollIntoView());
    await page.screenshot({ path: join(SHOTS, `focus-calendar-${theme}.png`) });
    await page.setViewportSize({ width: 1000, height: 900 });
    await page.evaluate(() => document.querySelector('.page-with-chat .content')?.scrollTo(0, 0));
    await page.screenshot({ path: join(SHOTS, `focus-1000-${theme}.png`) });
    expect(errors).toEqual([]);
    await page.close();
  });
});
