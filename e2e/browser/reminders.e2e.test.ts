import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { useServedDist } from './harness';
import { at, openScreen, settle, SHOTS, toastTexts } from './screens';

// Wednesday 16 December 2026, 10:00 in Shanghai (the page clock stops 20 s later).
const T0 = at('2026-12-16T10:00:00+08:00');
const MIN = 60_000;

const event = (id: string, title: string, startAt: string, extra: Record<string, unknown> = {}) => ({
  id,
  title,
  startAt,
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...extra,
});
const todo = (id: string, title: string, extra: Record<string, unknown> = {}) => ({ id, title, priority: 'mid', done: false, activity: [], ...extra });

const EVENTS = [
  event('e1', '产品评审会', '2026-12-16T11:00:00+08:00', { location: '3 楼大会议室' }),
  event('e2', '和设计对稿', '2026-12-16T15:30:00+08:00', { remindBeforeMin: 30 }),
  event('e3', '晨会', '2026-12-17T09:30:00+08:00', { remindBeforeMin: 0 }),
];
const TODOS = [
  todo('i1', '交季度报表', { dueAt: '2026-12-16T17:00:00+08:00' }),
  todo('i2', '交周报', { dueAt: '2026-12-17T00:00:00+08:00', allDay: true }),
];
const CARE = { brief: true, review: true, water: true, careEnabled: true, sit: false };

const groupKeys = (page: Page, group: string) =>
  page.$$eval(`[data-testid="reminders-group-${group}"] [data-testid="reminder-row"]`, (els) => els.map((e) => (e as HTMLElement).dataset.key));
const row = (page: Page, key: string) => page.locator(`[data-testid="reminder-row"][data-key="${key}"]`);
const storedCare = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem('mivo:care') ?? 'null'));

describe('reminders screen in chromium', () => {
  const app = useServedDist();

  it('groups: next two hours, later today, tomorrow; a snoozed reminder moves to what has rung once its time passed', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'reminders', stored: { events: EVENTS, todos: TODOS, care: CARE } });
    await page.waitForSelector('[data-testid="reminder-row"]');
    expect(await groupKeys(page, 'soon')).toEqual(['ev:e1:2026-12-16', 'water:2026-12-16:11']);
    expect(await groupKeys(page, 'later')).toEqual(['ev:e2:2026-12-16', 'td:i1:2026-12-16', 'review:2026-12-16']);
    expect(await groupKeys(page, 'tomorrow')).toEqual(['tm-brief', 'tm-td:i2', 'tm-ev:e3', 'tm-review']);
    expect(await row(page, 'ev:e1:2026-12-16').locator('[data-testid="reminder-lead"]').textContent()).toContain('提前 15 分钟');
    expect(await row(page, 'tm-td:i2').textContent()).toContain('09:00');
    expect(await row(page, 'tm-ev:e3').locator('[data-testid="reminder-lead"]').textContent()).toBe('明天 · 提前 0 分钟');

    const e1 = row(page, 'ev:e1:2026-12-16');
    await e1.hover();
    await e1.locator('[data-testid="reminder-snooze"]').click();
    await expect.poll(() => toastTexts(page)).toContain('好,推到 10:55');
    expect(await e1.locator('[data-testid="reminder-lead"]').textContent()).toBe('已推后 · 原定 10:45');
    expect(await groupKeys(page, 'soon')).toContain('ev:e1:2026-12-16');
    // The button did not select the row.
    expect(await page.$('[data-testid="reminders-detail"]')).toBeNull();

    // Past 10:55, the end of the snooze.
    await page.clock.runFor(56 * MIN);
    await expect.poll(() => page.$$eval('[data-testid="past-row"]', (els) => els.map((e) => (e as HTMLElement).dataset.key))).toContain(
      'ev:e1:2026-12-16',
    );
    expect(await groupKeys(page, 'soon')).not.toContain('ev:e1:2026-12-16');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('skip once and restore from what has rung; a detail per row', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'reminders', stored: { events: EVENTS, todos: TODOS, care: CARE } });
    const td = row(page, 'td:i1:2026-12-16');
    await td.hover();
    await td.locator('[data-testid="reminder-skip"]').click();
    await expect.poll(() => toastTexts(page)).toContain('这一次不提醒了 —— 规则没变');
    const past = page.locator('[data-testid="past-row"][data-key="td:i1:2026-12-16"]');
    expect(await past.textContent()).toContain('这次跳过');
    await past.locator('[data-testid="past-restore"]').click();
    expect(await groupKeys(page, 'later')).toContain('td:i1:2026-12-16');

    // A row with a source opens its item; a care prompt opens the reminder panel.
    await row(page, 'ev:e1:2026-12-16').click();
    expect(await page.textContent('[data-testid="reminders-detail"] [data-testid="detail-event-title"]')).toBe('产品评审会');
    expect(await page.textContent('[data-testid="reminders-detail"] [data-testid="item-detail"]')).toContain('3 楼大会议室');
    await row(page, 'water:2026-12-16:11').click();
    expect(await page.textContent('[data-testid="reminder-panel"]')).toContain('生活关怀,系统内置');
    await page.click('[data-testid="reminder-panel"] button[aria-label="关闭"]');
    expect(await page.$('[data-testid="reminders-detail"]')).toBeNull();
    expect(errors).toEqual([]);
    await page.close();
  });

  it('pause for an hour and resume', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'reminders', stored: { events: EVENTS, care: CARE } });
    expect(await page.textContent('[data-testid="quiet-chip"]')).toContain('勿扰 23:00 起');
    await page.click('[data-testid="pause-btn"]');
    await expect.poll(() => toastTexts(page)).toContain('提醒已暂停,11:00 恢复');
    expect(await page.textContent('[data-testid="pause-btn"]')).toBe('已暂停至 11:00');
    expect(await page.getAttribute('[data-testid="pause-btn"]', 'title')).toBe('点一下立刻恢复');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('mivo:reminderPause'))).toBe(String(T0 + 20_000 + 60 * MIN));
    await page.click('[data-testid="pause-btn"]');
    expect(await page.textContent('[data-testid="pause-btn"]')).toBe('暂停 1 小时');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('mivo:reminderPause'))).toBe('0');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('rules: switches, a care prompt turning care on, the default lead and quiet hours', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, {
      time: T0,
      view: 'reminders',
      stored: { events: EVENTS, care: { ...CARE, careEnabled: false } },
    });
    await page.click('[data-testid="tab-rules"]');
    expect(await page.textContent('.hint')).toBe('改哪条,右边就是哪条');
    // The rule panel shows the selected rule (water at first) beside the list.
    expect(await page.getAttribute('[data-testid="rule-panel"]', 'data-rule')).toBe('water');
    expect(await page.getAttribute('[data-testid="rule-switch-water"]', 'aria-pressed')).toBe('false');
    await page.click('[data-testid="rule-switch-sit"]');
    await expect.poll(async () => (await storedCare(page))?.careEnabled).toBe(true);
    expect(await storedCare(page)).toMatchObject({ careEnabled: true, sit: true, water: true });
    // The switch did not select its row.
    expect(await page.getAttribute('[data-testid="rule-panel"]', 'data-rule')).toBe('water');
    expect(await page.textContent('[data-testid="rule-next-sit"]')).toContain('已坐 ');
    await page.click('[data-testid="rule-switch-water"]');
    await expect.poll(async () => (await storedCare(page))?.water).toBe(false);

    await page.click('[data-testid="rule-eventLead"]');
    await page.click('[data-testid="rule-edit"] .trigger');
    await page.click('[data-testid="rule-edit"] [role="option"]:has-text("提前 30 分钟")');
    expect(await page.textContent('[data-testid="rule-pick-eventLead"]')).toBe('提前 30 分钟');
    await expect.poll(async () => (await storedCare(page))?.defaultRemindMin).toBe(30);

    await page.click('[data-testid="rule-quiet"]');
    await page.fill('[data-testid="rule-quiet-start"]', '22:15');
    await page.dispatchEvent('[data-testid="rule-quiet-start"]', 'change');
    expect(await page.textContent('[data-testid="rule-pick-quiet"]')).toBe('22:15 – 07:00');
    expect(await page.textContent('[data-testid="rule-next-quiet"]')).toContain('今晚 22:15 起 · 到 07:00');

    await page.click('[data-testid="rule-brief"]');
    expect(await page.textContent('[data-testid="brief-preview"]')).toContain('早,你好。今天 2 件事。');
    await page.click('[data-testid="rule-panel"] button:has-text("即将到来")');
    expect(await page.isVisible('[data-testid="reminders-upcoming"]')).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });

  // 23:50; tomorrow's 早会 at 09:00 and 午饭 at 12:00 ring 15 minutes before.
  const NIGHT = at('2026-12-16T23:50:00+08:00');
  const MORNING = [event('m1', '早会', '2026-12-17T09:00:00+08:00'), event('m2', '午饭', '2026-12-17T12:00:00+08:00')];
  it.each([
    ['running', (page: Page) => page.clock.runFor(13 * MIN)],
    // The lid closed: the clock jumps and each timer fires once, late.
    ['asleep', (page: Page) => page.clock.fastForward(13 * MIN)],
  ] as const)('past midnight (%s) the list is the new day\'s: its reminders are listed as today\'s', async (_, pass) => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: NIGHT, view: 'reminders', stored: { events: MORNING, 'reminders:2026-12-15': [] } });
    await page.waitForSelector('[data-testid="reminder-row"]');
    expect(await groupKeys(page, 'tomorrow')).toEqual(['tm-ev:m1', 'tm-ev:m2']);
    await pass(page);
    await expect.poll(() => groupKeys(page, 'later')).toEqual(['ev:m1:2026-12-17', 'ev:m2:2026-12-17']);
    expect(await row(page, 'ev:m1:2026-12-17').textContent()).toContain('08:45');
    expect(await row(page, 'ev:m2:2026-12-17').textContent()).toContain('11:45');
    expect(await groupKeys(page, 'tomorrow')).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('on the very first start what was due earlier is not made up: no notification, the brief shown as past its time', async () => {
    const { page, errors, logs } = await openScreen(app.browser, app.site.url, { time: T0, view: 'reminders', stored: { events: EVENTS, care: { ...CARE, water: false } } });
    const brief = page.locator('[data-testid="past-row"][data-key="brief:2026-12-16"]');
    expect(await brief.textContent()).toContain('今天的简报已经过了时候');
    // A minute on, the first tick has run: still nothing was delivered.
    await page.clock.runFor(MIN);
    expect(logs.filter((l) => l.startsWith('[mock notify'))).toEqual([]);
    expect(await toastTexts(page)).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('with nothing scheduled and every rule off the empty text shows', async () => {
    const { page, errors } = await openScreen(app.browser, app.site.url, {
      time: T0,
      view: 'reminders',
      stored: { care: { brief: false, review: false, water: false, sit: false } },
    });
    expect(await page.textContent('[data-testid="reminders-empty"]')).toContain('今天没有要响的。');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('the detail is a third column from 1400 px and floats over the chat column below', async () => {
    const { page } = await openScreen(app.browser, app.site.url, { time: T0, view: 'reminders', stored: { events: EVENTS, care: CARE }, width: 1500 });
    await row(page, 'ev:e1:2026-12-16').click();
    expect(await page.getAttribute('[data-testid="reminders-detail"]', 'data-floating')).toBe('0');
    const third = (await page.locator('[data-testid="reminders-detail"]').boundingBox())!;
    expect([third.x + third.width, third.width]).toEqual([1500, 424]);
    await page.setViewportSize({ width: 1000, height: 900 });
    await expect.poll(() => page.getAttribute('[data-testid="reminders-detail"]', 'data-floating')).toBe('1');
    const floating = (await page.locator('[data-testid="reminders-detail"]').boundingBox())!;
    expect([floating.x + floating.width, floating.width]).toEqual([1000, 360]);
    await page.close();
  });

  it.each(['light', 'dark'] as const)('screenshots, %s theme', async (theme) => {
    const { page, errors } = await openScreen(app.browser, app.site.url, {
      time: T0,
      view: 'reminders',
      theme,
      stored: {
        events: EVENTS,
        todos: TODOS,
        care: { ...CARE, sit: true },
        'reminders:2026-12-16': [
          { id: 'brief:2026-12-16', kind: 'daily_brief', title: '早安简报', fireAt: at('2026-12-16T07:30:00+08:00'), state: 'fired', firedAt: at('2026-12-16T08:10:00+08:00'), lateMin: 40, lateReason: 'wake' },
          { id: 'water:2026-12-16:9', kind: 'care_water', title: '喝水,顺便起来走两步', fireAt: at('2026-12-16T09:00:00+08:00'), state: 'skipped', note: '这次跳过' },
        ],
      },
    });
    await page.waitForSelector('[data-testid="reminder-row"]');
    await row(page, 'ev:e1:2026-12-16').hover();
    await page.screenshot({ path: join(SHOTS, `reminders-next-${theme}.png`) });
    await page.click('[data-testid="past-row"][data-key="brief:2026-12-16"]');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `reminders-panel-${theme}.png`) });
    await row(page, 'ev:e1:2026-12-16').click();
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `reminders-item-${theme}.png`) });
    await page.click('[data-testid="tab-rules"]');
    await page.click('[data-testid="rule-brief"]');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `reminders-rules-${theme}.png`) });
    await page.setViewportSize({ width: 1000, height: 900 });
    await page.click('[data-testid="rule-water"]');
    await page.screenshot({ path: join(SHOTS, `reminders-rules-1000-${theme}.png`) });
    expect(errors).toEqual([]);
    await page.close();
  });
});
