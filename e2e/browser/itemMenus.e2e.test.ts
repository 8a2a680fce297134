import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { seedStore, skipFirstRun, useServedDist, watchErrors } from './harness';
import { settle, SHOTS } from './screens';

// The item menu, the to-do time popover and the event editor on the today screen of the real app,
// over a stored schedule and a fixed clock (Wednesday 6 May 2026, 10:07 in Shanghai).
const NOW = new Date('2026-05-06T10:07:00+08:00');
const at = (local: string) => new Date(local + '+08:00').toISOString();

const SEED = {
  events: [
    { id: 'i901', title: '晨会', startAt: at('2026-04-20T09:30:00'), endAt: at('2026-04-20T10:00:00'), remindBeforeMin: 15, repeat: 'daily', activity: [] },
    { id: 'i902', title: '午饭和小林', startAt: at('2026-05-06T12:00:00'), endAt: at('2026-05-06T13:00:00'), remindBeforeMin: 15, repeat: 'none', location: '楼下面馆', activity: [] },
  ],
  todos: [{ id: 'i903', title: '写周报', dueAt: at('2026-05-06T16:00:00'), priority: 'high', done: false, activity: [] }],
  trash: [],
  slots: [],
  // The morning brief would stand over the floating button for the whole test.
  care: { brief: false, review: false },
};

type Stored = { events: Array<Record<string, unknown>>; todos: Array<Record<string, unknown>> };

describe('item menus, time popover and event editor in chromium', () => {
  const app = useServedDist();
  let context: BrowserContext;
  afterEach(async () => {
    await context?.close();
  });

  async function open(theme: 'light' | 'dark' = 'light'): Promise<{ page: Page; errors: string[] }> {
    context = await app.browser.newContext({ viewport: { width: 1280, height: 800 }, timezoneId: 'Asia/Shanghai', locale: 'zh-CN', colorScheme: theme });
    await skipFirstRun(context);
    await seedStore(context, SEED);
    const page = await context.newPage();
    await page.clock.setFixedTime(NOW);
    const errors = watchErrors(page);
    await page.goto(app.site.url);
    await page.waitForSelector(block('i901'));
    if (theme === 'dark') await page.evaluate(() => (document.documentElement.dataset.theme = 'dark'));
    return { page, errors };
  }

  /** A click on the screen's header lets go of the reminder toasts that wait for the next click. */
  async function dismissToasts(page: Page) {
    await page.mouse.click(700, 20);
    await expect.poll(() => page.locator('[data-testid="toaster"] .toast').count()).toBe(0);
  }
  const block = (id: string) => `[data-testid="cal-event"][data-event-id="${id}"]`;
  /** Opens the event's detail from its block on the day timeline and presses its edit button. */
  async function editFromDetail(page: Page, id: string) {
    await page.locator(block(id)).click();
    await page.locator('[data-testid="item-detail"] button[title="编辑"]').click();
  }
  const stored = (page: Page): Promise<Stored> =>
    page.evaluate(() => ({ events: JSON.parse(localStorage.getItem('mivo:events')!), todos: JSON.parse(localStorage.getItem('mivo:todos')!) }));
  const toastTexts = (page: Page) => page.locator('[data-testid="toaster"] .text').allTextContents();

  it('right click on an occurrence of a series opens the menu at its time; 跳过本次 skips that day only', async () => {
    const { page, errors } = await open();
    await page.locator(block('i901')).click({ button: 'right' });
    const menu = page.locator('[data-item-menu="event"]');
    await menu.waitFor();
    expect(await menu.getAttribute('data-modal')).toBe('');
    // The occurrence of today at the series' time, not the series' first day.
    expect(await menu.getByLabel('开始日期').inputValue()).toBe('2026/05/06');
    expect(await menu.getByLabel('开始时刻').inputValue()).toBe('09:30');
    expect(await menu.getByLabel('结束时刻').inputValue()).toBe('10:00');
    // The chat line has the focus.
    expect(await page.evaluate(() => document.activeElement?.getAttribute('placeholder'))).toBe('说点什么…');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, 'item-menu-light.png') });
    // A right click inside the menu does nothing.
    await menu.getByText('Mivo:').click({ button: 'right' });
    await expect.poll(() => menu.count()).toBe(1);

    // The date popover marks days that hold something; the end list marks rows past midnight.
    await menu.getByRole('button', { name: '日历' }).first().click();
    const month = menu.locator('[data-popover="month"]');
    await month.waitFor();
    expect(await month.locator('[data-day="2026-05-07"] [data-dot]').count()).toBe(1);
    expect(await month.locator('[data-day="2026-05-06"] [data-dot]').count()).toBe(0);
    await settle(page);
    await page.screenshot({ path: join(SHOTS, 'item-menu-date-light.png') });
    // A press in the menu outside the two field boxes closes the popover.
    await menu.getByText('Mivo:').click();
    await expect.poll(() => month.count()).toBe(0);
    await menu.getByRole('button', { name: '选时刻' }).nth(1).click();
    const ends = menu.locator('[data-popover="endTime"]');
    await ends.waitFor();
    expect(await ends.getByRole('option').first().textContent()).toContain('09:45');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, 'item-menu-end-light.png') });
    await menu.getByText('Mivo:').click();
    await expect.poll(() => ends.count()).toBe(0);

    await menu.getByRole('button', { name: '跳过本次' }).click();
    await expect.poll(() => menu.count()).toBe(0);
    await expect.poll(() => page.locator(block('i901')).count()).toBe(0);
    expect(await toastTexts(page)).toContain('已跳过 5月6日 的「晨会」');
    await expect.poll(async () => (await stored(page)).events[0].skippedOn).toEqual(['2026-05-06']);
    expect((await stored(page)).events[0].startAt).toBe(SEED.events[0].startAt);
    expect(errors).toEqual([]);
  });

  it.each(['light', 'dark'] as const)('a date change on an occurrence moves that occurrence alone and says so (%s)', async (theme) => {
    const { page, errors } = await open(theme);
    await page.locator(block('i901')).click({ button: 'right' });
    const menu = page.locator('[data-item-menu="event"]');
    await menu.waitFor();
    expect(await menu.getByRole('button', { name: '只改这一次' }).getAttribute('aria-pressed')).toBe('true');
    await menu.getByLabel('开始日期').fill('0507');
    await menu.getByLabel('开始日期').press('Enter');
    await page.keyboard.press('Escape');
    await expect.poll(() => menu.locator('[data-popover]').count()).toBe(0);
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `item-menu-occurrence-${theme}.png`) });
    await menu.getByRole('button', { name: '确定' }).click();
    await expect.poll(() => menu.count()).toBe(0);
    expect(await toastTexts(page)).toContain('「晨会」5月6日那次改到 5月7日(周四)09:30,其余照旧');
    // The series keeps its first day and time; only today's occurrence is left out, and a copy stands on 5/7.
    await expect.poll(async () => (await stored(page)).events.length).toBe(3);
    const [series, , copy] = (await stored(page)).events;
    expect(series).toMatchObject({ startAt: SEED.events[0].startAt, endAt: SEED.events[0].endAt, repeat: 'daily', skippedOn: ['2026-05-06'] });
    expect(copy).toMatchObject({ title: '晨会', repeat: 'none', startAt: at('2026-05-07T09:30:00'), endAt: at('2026-05-07T10:00:00') });
    await page.locator('[data-testid="toaster"]').getByRole('button', { name: '撤销' }).click();
    await expect.poll(async () => (await stored(page)).events.length).toBe(2);
    expect((await stored(page)).events[0].skippedOn).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('a time change on an occurrence moves the series time, keeps its first day, and confirms with undo', async () => {
    const { page, errors } = await open('dark');
    await page.locator(block('i901')).click({ button: 'right' });
    const menu = page.locator('[data-item-menu="event"]');
    await menu.getByLabel('开始时刻').click();
    await menu.locator('[data-popover="time"]').waitFor();
    await settle(page);
    await page.screenshot({ path: join(SHOTS, 'item-menu-time-dark.png') });
    // Escape closes the inner popover first, then the menu.
    await page.keyboard.press('Escape');
    await expect.poll(() => menu.locator('[data-popover="time"]').count()).toBe(0);
    expect(await menu.count()).toBe(1);
    await menu.getByLabel('开始时刻').fill('1100');
    await menu.getByLabel('开始时刻').press('Enter');
    expect(await menu.getByLabel('结束时刻').inputValue()).toBe('11:30');
    // Every occurrence only when asked for.
    await menu.getByRole('button', { name: '改每一次' }).click();
    await menu.getByRole('button', { name: '确定' }).click();
    await expect.poll(() => menu.count()).toBe(0);
    expect(await toastTexts(page)).toContain('「晨会」每次改到 11:00 – 11:30');
    await expect.poll(async () => (await stored(page)).events[0].startAt).toBe(at('2026-04-20T11:00:00'));
    await page.locator('[data-testid="toaster"]').getByRole('button', { name: '撤销' }).click();
    await expect.poll(async () => (await stored(page)).events[0].startAt).toBe(SEED.events[0].startAt);
    expect(errors).toEqual([]);
  });

  it('the to-do time popover writes at once and confirms once on closing, by Escape or a press outside', async () => {
    const { page, errors } = await open();
    await page.click('[data-pane="list"]');
    await page.locator('[data-time-chip="i903"]').click();
    const pop = page.locator('[data-anchored-pop]');
    await pop.waitFor();
    await pop.getByRole('button', { name: '1 小时', exact: true }).click();
    await expect.poll(async () => (await stored(page)).todos[0].endAt).toBe(at('2026-05-06T17:00:00'));
    await settle(page);
    await page.screenshot({ path: join(SHOTS, 'todo-time-light.png') });
    await page.keyboard.press('Escape');
    await expect.poll(() => pop.count()).toBe(0);
    expect(await toastTexts(page)).toContain('「写周报」定在 5月6日 16:00 – 17:00');

    // Again: a day picked, the time cleared, closed by a press outside.
    await page.locator('[data-time-chip="i903"]').click();
    await pop.waitFor();
    await pop.locator('[data-day="2026-05-08"]').click();
    await pop.getByRole('button', { name: '清除时间' }).click();
    await page.mouse.click(900, 700);
    await expect.poll(() => pop.count()).toBe(0);
    expect(await toastTexts(page)).toContain('「写周报」放到 5月8日,没定时刻');
    // The save follows the frame that shows the change: the stored to-do catches up a moment later.
    await expect.poll(async () => (await stored(page)).todos[0]).toMatchObject({ dueAt: at('2026-05-08T00:00:00'), allDay: true });
    expect((await stored(page)).todos[0].endAt).toBeUndefined();
    // Its undo puts back the times it had when the popover opened.
    await page.locator('[data-testid="toaster"]').getByRole('button', { name: '撤销' }).click();
    await expect.poll(async () => (await stored(page)).todos[0].dueAt).toBe(at('2026-05-06T16:00:00'));
    expect(errors).toEqual([]);
  });

  it('the editor creates and edits events; Escape closes the repeat picker first, then the editor', async () => {
    const { page, errors } = await open();
    // The morning's reminder toast waits for the next click and lies over the floating button.
    await dismissToasts(page);
    await page.getByRole('button', { name: '新建日程' }).click();
    const editor = page.locator('[data-event-editor]');
    await editor.waitFor();
    expect(await editor.getByRole('heading').textContent()).toBe('新建日程');
    await page.keyboard.type('夜班交接');
    await editor.getByLabel('日期').fill('2026-05-06');
    await editor.getByLabel('开始时刻').fill('22:00');
    await editor.getByLabel('结束时刻').fill('01:00');
    await editor.getByTestId('editor-repeat').click();
    const picker = page.locator('[data-repeat-picker]');
    await picker.waitFor();
    await picker.locator('[data-preset="weekly"]').click();
    expect(await picker.locator('[data-preset="weekly"]').textContent()).toContain('每周三');
    await picker.locator('[data-weekday="5"]').click();
    expect(await picker.locator('[data-preset="custom"]').getAttribute('aria-pressed')).toBe('true');
    expect(await picker.getByTestId('repeat-summary').textContent()).toBe('每周的周三、周五 · 下一次 5月6日 · 之后 5月8日');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, 'repeat-picker-light.png') });
    await page.keyboard.press('Escape');
    await expect.poll(() => picker.count()).toBe(0);
    expect(await editor.count()).toBe(1);
    expect(await editor.getByTestId('editor-repeat').textContent()).toBe('不重复');
    await editor.getByTestId('editor-repeat').click();
    await picker.locator('[data-preset="weekly"]').click();
    await picker.locator('[data-weekday="5"]').click();
    await picker.getByRole('button', { name: '用这个' }).click();
    expect(await editor.getByTestId('editor-repeat').textContent()).toBe('每周的周三、周五');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, 'event-editor-light.png') });
    await editor.getByRole('textbox').first().press('Enter');
    await expect.poll(() => editor.count()).toBe(0);
    expect(await toastTexts(page)).toContain('已加:夜班交接  5月6日 22:00 → 5月7日 01:00');
    await expect.poll(async () => (await stored(page)).events.some((e) => e.title === '夜班交接')).toBe(true);
    const created = (await stored(page)).events.find((e) => e.title === '夜班交接')!;
    expect(created).toMatchObject({ startAt: at('2026-05-06T22:00:00'), endAt: at('2026-05-07T01:00:00'), repeat: 'custom', repeatCustom: { unit: 'week', every: 1, weekdays: [3, 5], until: { kind: 'forever' } } });

    // Editing: Escape closes without saving; 保存 confirms what was saved.
    await editFromDetail(page, 'i902');
    await editor.waitFor();
    expect(await editor.getByRole('heading').textContent()).toBe('编辑日程');
    await editor.getByLabel('开始时刻').fill('12:30');
    // Out of the time field first: there Escape belongs to the system's time picker.
    await editor.getByRole('heading').click();
    await page.keyboard.press('Escape');
    await expect.poll(() => editor.count()).toBe(0);
    expect((await stored(page)).events[1].startAt).toBe(SEED.events[1].startAt);
    await editFromDetail(page, 'i902');
    await editor.getByLabel('开始时刻').fill('12:30');
    await editor.getByLabel('结束时刻').fill('13:45');
    await editor.getByLabel('线上链接').fill('meet.example.com');
    await editor.getByRole('button', { name: '保存' }).click();
    await expect.poll(() => editor.count()).toBe(0);
    expect(await toastTexts(page)).toContain('已改时间:午饭和小林  5月6日 12:30–13:45');
    await expect.poll(async () => (await stored(page)).events[1]).toMatchObject({ startAt: at('2026-05-06T12:30:00'), endAt: at('2026-05-06T13:45:00') });
    const lunch = (await stored(page)).events[1];
    expect(lunch.url).toBeUndefined();
    expect(errors).toEqual([]);
  });

  it.each(['light', 'dark'] as const)('Enter in a repeat picker field picks with the value just typed (%s)', async (theme) => {
    const { page, errors } = await open(theme);
    await dismissToasts(page);
    await page.getByRole('button', { name: '新建日程' }).click();
    const editor = page.locator('[data-event-editor]');
    await editor.waitFor();
    await editor.getByLabel('日期').fill('2026-05-06');
    const picker = page.locator('[data-repeat-picker]');
    const cases: [(p: typeof picker) => Promise<void>, string, string][] = [
      [async () => {}, '间隔', '2'],
      [(p) => p.getByRole('button', { name: '重复 N 次' }).click(), '次数', '3'],
    ];
    const labels: string[] = [];
    for (const [prepare, field, value] of cases) {
      await editor.getByTestId('editor-repeat').click();
      await picker.waitFor();
      if (labels.length === 0) await picker.locator('[data-preset="weekly"]').click();
      await prepare(picker);
      await picker.getByLabel(field).fill(value);
      if (labels.length === 1) {
        await settle(page);
        await page.screenshot({ path: join(SHOTS, `repeat-picker-enter-${theme}.png`) });
      }
      await picker.getByLabel(field).press('Enter');
      await expect.poll(() => picker.count()).toBe(0);
      labels.push((await editor.getByTestId('editor-repeat').textContent()) ?? '');
    }
    expect(labels).toEqual(['每 2 周的周三', '每 2 周的周三 · 共 3 次']);
    expect(errors).toEqual([]);
  });

  it('a selection dragged from the editor out over the backdrop keeps the editor and what was typed', async () => {
    const { page, errors } = await open();
    await dismissToasts(page);
    await page.getByRole('button', { name: '新建日程' }).click();
    const editor = page.locator('[data-event-editor]');
    await editor.waitFor();
    await page.keyboard.type('季度复盘');
    const title = editor.getByRole('textbox').first();
    const box = (await title.boundingBox())!;
    const dialog = (await editor.boundingBox())!;
    // Press in the title, select towards the left and let go on the backdrop beside the dialog.
    await page.mouse.move(box.x + box.width - 4, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(dialog.x - 40, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    expect(await editor.count()).toBe(1);
    expect(await title.inputValue()).toBe('季度复盘');
    await page.mouse.click(dialog.x - 40, dialog.y + 10);
    await expect.poll(() => editor.count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('新建日程 on a blank spot adds an hour-long event with a toast that undoes it', async () => {
    const { page, errors } = await open('dark');
    await dismissToasts(page);
    // A right click on the blank timeline at 18:00.
    const lanes = page.getByTestId('day-lanes');
    const from = Number(await lanes.getAttribute('data-drop-from'));
    const hourH = Number(await lanes.getAttribute('data-drop-hourh'));
    await lanes.evaluate((el, y) => (el.closest('.scroll')!.scrollTop = y - 200), (18 - from) * hourH);
    await lanes.click({ button: 'right', position: { x: 500, y: (18 - from) * hourH + 2 } });
    const menu = page.locator('[data-item-menu="blank"]');
    await menu.waitFor();
    expect(await menu.getByRole('textbox').getAttribute('placeholder')).toBe('直接说一件事…');
    await settle(page);
    await page.screenshot({ path: join(SHOTS, 'blank-menu-dark.png') });
    await menu.getByRole('button', { name: '新建日程' }).click();
    await expect.poll(() => toastTexts(page)).toContain('已加:新日程  5月6日 18:00 → 5月6日 19:00');
    await expect.poll(async () => (await stored(page)).events.length).toBe(3);
    await page.locator('[data-testid="toaster"]').getByRole('button', { name: '撤销' }).click();
    await expect.poll(async () => (await stored(page)).events.length).toBe(2);
    expect(errors).toEqual([]);
  });
});
