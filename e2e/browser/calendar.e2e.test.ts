import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { block, dragBy, ev, EVENTS, eventOf, hourHeight, local, mode, openCalendar, schedule, STORED, T0, todo, TODOS } from './calendarFixture';
import { seedStore, useServedDist } from './harness';
import { openScreen, SHOTS, settle, toastTexts } from './screens';

describe('calendar views on the today screen in chromium', () => {
  const app = useServedDist();

  const open = (width?: number, theme?: 'light' | 'dark', fixed?: boolean) => openCalendar(app, width, theme, fixed);

  it('drags a one-off block down an hour with a toast whose undo puts it back', async () => {
    const { page, errors } = await open(1280);
    const h = await hourHeight(page);
    await dragBy(page, block('i902'), 0, h);
    await page.waitForFunction(() => document.querySelector('[data-testid="toaster"]')?.textContent?.includes('已移到'));
    expect((await eventOf(page, 'i902'))?.startAt).toBe(local('2026-05-06T13:00:00'));
    expect((await eventOf(page, 'i902'))?.endAt).toBe(local('2026-05-06T14:00:00'));
    expect(await toastTexts(page)).toContain('「午饭和小林」已移到 5月6日(周三)13:00');
    await page.click('[data-testid="toaster"] .toast:has-text("已移到") button:has-text("撤销")');
    expect((await eventOf(page, 'i902'))?.startAt).toBe(local('2026-05-06T12:00:00'));
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a dragged occurrence of a series moves the series time and keeps its first day and earlier occurrences', async () => {
    const { page } = await open(1280);
    const h = await hourHeight(page);
    // Half an hour later, and a sideways wobble that must not change the day.
    await dragBy(page, block('i901'), 160, h / 2);
    await page.waitForFunction(() => document.querySelector('[data-testid="toaster"]')?.textContent?.includes('已移到'));
    const moved = await eventOf(page, 'i901');
    expect(moved?.startAt).toBe(local('2026-04-20T10:00:00'));
    expect(moved?.endAt).toBe(local('2026-04-20T10:30:00'));
    expect(await toastTexts(page)).toContain('「晨会」已移到 5月6日(周三)10:00');
    // Yesterday still has its occurrence, at the new time.
    await page.click('button[title="上一个"]');
    await page.waitForSelector('[data-testid="calendar-day"][data-day="2026-05-05"]');
    expect(await page.textContent(block('i901'))).toContain('10:00 – 10:30');
    await page.close();
  });

  it('resizes by the bottom and the top edge, with the toast, its undo and the 15-minute floor', async () => {
    const { page } = await open(1280);
    const h = await hourHeight(page);
    await dragBy(page, block('i903'), 0, h / 2, 'bottom');
    await page.waitForFunction(() => document.querySelector('[data-testid="toaster"]')?.textContent?.includes('改为'));
    expect(await toastTexts(page)).toContain('「季度评审」改为 14:00 – 16:00');
    expect((await eventOf(page, 'i903'))?.endAt).toBe(local('2026-05-06T16:00:00'));
    await page.click('[data-testid="toaster"] .toast:has-text("改为") button:has-text("撤销")');
    expect((await eventOf(page, 'i903'))?.endAt).toBe(local('2026-05-06T15:30:00'));
    // The top edge pulled far below the end stops a quarter hour before it.
    await dragBy(page, block('i904'), 0, h * 2, 'top');
    await page.waitForFunction(() => document.querySelector('[data-testid="toaster"]')?.textContent?.includes('「设计讨论」改为'));
    expect(await eventOf(page, 'i904')).toMatchObject({ startAt: local('2026-05-06T14:45:00'), endAt: local('2026-05-06T15:00:00') });
    // A to-do without an end resizes from 30 minutes.
    await dragBy(page, '[data-testid="cal-todo"][data-todo-id="i911"]', 0, h / 2, 'bottom');
    await page.waitForFunction(() => document.querySelector('[data-testid="toaster"]')?.textContent?.includes('「写周报」改为'));
    const t = (await schedule(page)).todos.find((x) => x.id === 'i911');
    expect(t).toMatchObject({ dueAt: local('2026-05-06T17:00:00'), endAt: local('2026-05-06T18:00:00') });
    await page.close();
  });

  it('a drag on blank timeline opens the editor on the range; the floating button proposes the next whole hour', async () => {
    const { page, errors } = await open(1280);
    const h = await hourHeight(page);
    const lanes = (await page.locator('[data-testid="day-lanes"]').boundingBox())!;
    const from = Number(await page.getAttribute('[data-testid="day-lanes"]', 'data-drop-from'));
    // From 16:00 to 17:30 on the blank right half (away from the blocks).
    const y16 = lanes.y + (16 - from) * h;
    await page.mouse.move(lanes.x + lanes.width - 30, y16 + 2);
    await page.mouse.down();
    await page.mouse.move(lanes.x + lanes.width - 30, y16 + h, { steps: 4 });
    await page.mouse.move(lanes.x + lanes.width - 30, y16 + h * 1.5, { steps: 4 });
    expect(await page.textContent('[data-testid="create-preview"]')).toBe('16:00 – 17:30');
    await page.mouse.up();
    const dialog = page.locator('[data-event-editor]');
    await dialog.waitFor();
    expect(await dialog.getAttribute('aria-label')).toBe('新建日程');
    expect(await dialog.locator('input[type="time"]').first().inputValue()).toBe('16:00');
    expect(await dialog.locator('input[type="time"]').nth(1).inputValue()).toBe('17:30');
    await page.click('[data-event-editor] button[title="关闭"]');
    // The floating button proposes the next whole hour of the shown day.
    await page.click('[data-testid="new-event-fab"]');
    await dialog.waitFor();
    expect(await dialog.locator('input[type="time"]').first().inputValue()).toBe('11:00');
    expect(await dialog.locator('input[type="time"]').nth(1).inputValue()).toBe('12:00');
    expect(errors).toEqual([]);
    await page.close();
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`the floating button's 新建日程 label is drawn by the page and goes with a press and with the view (${theme})`, async () => {
      const { page, errors } = await open(1280, theme);
      const fab = '[data-testid="new-event-fab"]';
      // The engine's own tooltip outlives a button that goes away under a resting pointer.
      expect(await page.getAttribute(fab, 'title')).toBeNull();
      const tip = page.locator('[role="tooltip"]');
      await page.hover(fab);
      await tip.waitFor();
      expect(await tip.textContent()).toBe('新建日程');
      await settle(page);
      await page.screenshot({ path: join(SHOTS, `new-event-tooltip-${theme}.png`) });
      await page.mouse.down();
      expect(await tip.count()).toBe(0);
      await page.mouse.up();
      await page.locator('[data-event-editor]').waitFor();
      await page.keyboard.press('Escape');
      await page.locator('[data-event-editor]').waitFor({ state: 'detached' });
      // Back on the button, the label comes again; then the view switches to 清单 with the pointer still.
      await page.mouse.move(0, 0);
      await page.hover(fab);
      await tip.waitFor();
      await page.evaluate(() => (document.querySelector('[data-pane="list"]') as HTMLElement).click());
      await page.waitForSelector(fab, { state: 'detached' });
      expect(await tip.count()).toBe(0);
      await settle(page);
      await page.screenshot({ path: join(SHOTS, `new-event-tooltip-gone-${theme}.png`) });
      expect(errors).toEqual([]);
      await page.close();
    });

    it(`the editor keeps an event's length when its start moves, refuses an end before the start and marks a night (${theme})`, async () => {
      const { page, errors } = await open(1280, theme);
      await page.click('[data-testid="new-event-fab"]');
      const dialog = page.locator('[data-event-editor]');
      await dialog.waitFor();
      await dialog.locator('input').first().fill('复盘');
      const start = dialog.getByLabel('开始时刻');
      const end = dialog.getByLabel('结束时刻');
      expect([await start.inputValue(), await end.inputValue()]).toEqual(['11:00', '12:00']);
      await start.fill('16:00');
      expect(await end.inputValue()).toBe('17:00');
      // An end before the start on that day: said plainly, and no save.
      await end.fill('15:00');
      expect(await dialog.getByTestId('editor-time-problem').textContent()).toBe('结束时刻早于开始,同一天里排不下 —— 改一下结束时刻');
      expect(await dialog.getByRole('button', { name: '保存' }).isDisabled()).toBe(true);
      // The system's time picker that focus opened would cover the picture.
      await dialog.locator('h2').click();
      await page.screenshot({ path: join(SHOTS, `editor-end-before-start-${theme}.png`) });
      await end.fill('17:00');
      // Moved past midnight, the end follows onto the next day and says so.
      await start.fill('23:30');
      expect(await end.inputValue()).toBe('00:30');
      expect(await dialog.getByTestId('editor-next-day').textContent()).toBe('结束在次日 00:30');
      await dialog.locator('h2').click();
      await settle(page);
      await page.screenshot({ path: join(SHOTS, `editor-next-day-${theme}.png`) });
      await dialog.getByRole('button', { name: '保存' }).click();
      await dialog.waitFor({ state: 'detached' });
      const saved = (await schedule(page)).events.find((e) => !EVENTS.some((x) => x.id === e.id))!;
      expect([saved.startAt, saved.endAt]).toEqual([local('2026-05-06T23:30:00'), local('2026-05-07T00:30:00')]);
      expect(errors).toEqual([]);
      await page.close();
    });
  }

  it('week view: a range drawn across two columns ends on the second day; one-offs move to another day', async () => {
    const { page } = await open(1500);
    await mode(page, 'week');
    const wed = (await page.locator('[data-testid="week-col-2026-05-06"]').boundingBox())!;
    const fri = (await page.locator('[data-testid="week-col-2026-05-08"]').boundingBox())!;
    const from = Number(await page.getAttribute('[data-testid="week-col-2026-05-06"]', 'data-drop-from'));
    const h = Number(await page.getAttribute('[data-testid="week-col-2026-05-06"]', 'data-drop-hourh'));
    const y = wed.y + (20 - from) * h + 2;
    await page.mouse.move(wed.x + wed.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(fri.x + fri.width / 2, y + h / 2, { steps: 5 });
    await page.mouse.move(fri.x + fri.width / 2, y + h, { steps: 5 });
    expect(await page.$('[data-testid="week-col-2026-05-08"] [data-testid="create-preview"]')).not.toBeNull();
    await page.mouse.up();
    const dialog = page.locator('[data-event-editor]');
    await dialog.waitFor();
    expect(await dialog.locator('input[type="date"]').first().inputValue()).toBe('2026-05-08');
    expect(await dialog.locator('input[type="time"]').first().inputValue()).toBe('20:00');
    await page.click('[data-event-editor] button[title="关闭"]');
    // 午饭和小林 one column right: Thursday.
    await dragBy(page, '[data-testid="week-event"][data-event-id="i902"]', wed.width, 0);
    await page.waitForFunction(() => document.querySelector('[data-testid="toaster"]')?.textContent?.includes('已移到'));
    expect((await eventOf(page, 'i902'))?.startAt).toBe(local('2026-05-07T12:00:00'));
    // A weekly series cannot change day.
    await dragBy(page, '[data-testid="week-event"][data-event-id="i905"]', wed.width * 2, 0);
    expect((await eventOf(page, 'i905'))?.startAt).toBe(local('2026-04-09T16:00:00'));
    await page.close();
  });

  it('month view: two events and a to-do show "+1"; a double click goes into the day', async () => {
    const { page } = await open(1280);
    await mode(page, 'month');
    const cell = page.locator('[data-testid="month-cell"][data-day="2026-05-12"]');
    expect(await cell.locator('[data-testid="month-chip"]').allTextContents()).toEqual(['体检', '牙医复诊']);
    expect(await cell.locator('[data-testid="month-more"]').textContent()).toBe('+1');
    expect(await page.textContent('[data-testid="calendar-title"]')).toBe('5月');
    await cell.dblclick({ position: { x: 60, y: 100 } });
    await page.waitForSelector('[data-testid="calendar-day"][data-day="2026-05-12"]');
    expect(await page.textContent('[data-testid="calendar-title"]')).toBe('5月12日');
    expect(await page.textContent('[data-testid="calendar-subtitle"]')).toBe('5月12日 周二');
    await page.close();
  });

  it.each([
    [1500, 'detail-column'],
    [1280, 'detail-overlay'],
    [1050, 'detail-page'],
  ] as const)('places the detail of an opened block by window width (%i px: %s)', async (width, where) => {
    const { page } = await open(width);
    await page.click(block('i902'));
    await page.waitForSelector(`[data-testid="${where}"] [data-testid="item-detail"]`);
    if (where === 'detail-column') expect((await page.locator('[data-testid="detail-column"]').boundingBox())!.width).toBe(424);
    if (where === 'detail-overlay') expect((await page.locator('[data-testid="detail-overlay"]').boundingBox())!.width).toBe(360);
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-testid="item-detail"]', { state: 'detached' });
    await page.close();
  });

  it('resizes the chat within its limits', async () => {
    const { page } = await open(1500);
    const chatW = async () => (await page.locator('[data-testid="chat-column"]').boundingBox())!.width;
    expect(await chatW()).toBe(424);
    const handle = (await page.locator('[data-testid="chat-resize"]').boundingBox())!;
    await page.mouse.move(handle.x + 2, 400);
    await page.mouse.down();
    await page.mouse.move(handle.x - 400, 400, { steps: 6 });
    await page.mouse.up();
    expect(await chatW()).toBe(560);
    expect(await page.evaluate(() => localStorage.getItem('mivo:chatWidth'))).toBe('560');
    await page.dblclick('[data-testid="chat-resize"]');
    expect(await chatW()).toBe(340);
    await page.setViewportSize({ width: 790, height: 860 });
    await page.waitForFunction(() => document.querySelector('[data-testid="chat-column"]')?.getBoundingClientRect().width === 46);
    expect(await page.$('[data-testid="chat-resize"]')).toBeNull();
    await page.close();
  });

  it.each(['light', 'dark'] as const)('phone schedule view: Monday-first strip, agenda of the picked day, quick capture and ticking a to-do (%s)', async (theme) => {
    const context = await app.browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, timezoneId: 'Asia/Shanghai', colorScheme: theme });
    await seedStore(context, { ...STORED, care: { brief: false, review: false, water: false }, prefs: { ftuDone: true, appearance: theme, weekStart: 0 } });
    const page = await context.newPage();
    await page.clock.setFixedTime(T0);
    await page.goto(app.site.url);
    await page.waitForSelector('[data-testid="main-root"].mobile');
    await page.tap('.bottom-bar .tab:nth-child(2)');
    await page.waitForSelector('[data-testid="mobile-schedule"]');
    // Monday first even with a Sunday week start.
    expect(await page.$$eval('.strip .day', (els) => els.map((e) => e.getAttribute('aria-label')))).toEqual([
      '一 4 日', '二 5 日', '三 6 日', '四 7 日', '五 8 日', '六 9 日', '日 10 日',
    ]);
    expect(await page.getAttribute('.strip .day[data-day="2026-05-06"]', 'aria-current')).toBe('date');
    expect(await page.textContent('[data-testid="mobile-today-count"]')).toBe('今日 0 / 2');
    expect(await page.$$eval('[data-agenda-row]', (els) => els.map((e) => e.getAttribute('data-agenda-row')))).toEqual(['i912', 'i901', 'i902', 'i903', 'i904', 'i911']);
    await page.screenshot({ path: join(SHOTS, `phone-schedule-${theme}.png`) });
    if (theme === 'light') {
      await page.tap('.strip .day[data-day="2026-05-07"]');
      expect(await page.$$eval('[data-agenda-row]', (els) => els.map((e) => e.getAttribute('data-agenda-row')))).toEqual(['i901', 'i905', 'i914']);
      await page.tap('button[aria-label="勾掉「买牛奶」"]');
      await expect.poll(async () => (await schedule(page)).todos.find((t) => t.id === 'i914')).toMatchObject({ done: true });
      // The done toast lies over the header on a phone until the next tap elsewhere.
      await page.touchscreen.tap(200, 700);
      await expect.poll(() => page.locator('[data-testid="toaster"] .toast').count()).toBe(0);
      await page.tap('button.today');
      expect(await page.getAttribute('.strip .day[data-day="2026-05-06"]', 'aria-current')).toBe('date');
      await page.fill('[aria-label="快速捕获"]', '明天下午3点开会');
      await page.press('[aria-label="快速捕获"]', 'Enter');
      await expect.poll(() => toastTexts(page)).toContain('记下了 · 5月7日 15:00 开会');
      expect(await page.inputValue('[aria-label="快速捕获"]')).toBe('');
      await page.tap('.fab[aria-label="新建日程"]');
      const dialog = page.locator('[data-event-editor]');
      await dialog.waitFor();
      expect(await dialog.getByLabel('开始时刻').inputValue()).toBe('09:00');
      expect(await dialog.getByLabel('结束时刻').inputValue()).toBe('10:00');
    }
    await context.close();
  });

  it('week view: a short block shows its whole title line first, drops the time and keeps the full text in its tooltip (both themes)', async () => {
    // 35 and 25 minutes: too short for a second line at this width's hour height.
    const stored = {
      events: [ev('s1', '和设计师对稿', '2026-05-07T11:00:00', '2026-05-07T11:35:00'), ev('s2', '复盘', '2026-05-08T14:00:00', '2026-05-08T14:25:00'), ev('s3', '季度评审', '2026-05-06T14:00:00', '2026-05-06T15:30:00')],
      todos: [],
      trash: [],
      slots: [],
    };
    for (const theme of ['light', 'dark'] as const) {
      const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', stored, width: 1280, height: 860, theme, fixed: true });
      await page.waitForSelector('[data-testid="calendar-day"]');
      await mode(page, 'week');
      const shown = (id: string) =>
        page.$eval(`[data-testid="week-event"][data-event-id="${id}"]`, (el) => ({
          box: el.getBoundingClientRect().height,
          title: (el.querySelector('.t') as HTMLElement).getBoundingClientRect().height,
          time: el.querySelector('.at')?.textContent ?? null,
          tip: el.getAttribute('title'),
        }));
      for (const [id, tip] of [['s1', '和设计师对稿 11:00 – 11:35'], ['s2', '复盘 14:00 – 14:25']]) {
        const s = await shown(id);
        expect(s.box).toBeLessThan(31);
        expect(s.title).toBeGreaterThanOrEqual(14);
        expect(s.time).toBeNull();
        expect(s.tip).toBe(tip);
      }
      // A tall block keeps both lines.
      expect(await shown('s3')).toMatchObject({ time: '14:00', tip: '季度评审 14:00 – 15:30' });
      await settle(page);
      await page.screenshot({ path: join(SHOTS, `calendar-week-short-${theme}.png`) });
      expect(errors).toEqual([]);
      await page.close();
    }
  });

  // Without an end an event is drawn 45 minutes long: between one and two lines' height at these hour heights.
  const SHORT_DAY = {
    events: [
      ev('n1', '年度体检', '2026-05-06T15:00:00', null),
      ev('n2', '吃药', '2026-05-06T19:00:00', null),
      ev('n3', '站会', '2026-05-06T11:00:00', '2026-05-06T11:30:00'),
      ev('n4', '季度评审', '2026-05-06T14:00:00', '2026-05-06T14:45:00'),
      ev('n5', '午饭和小林', '2026-05-06T12:00:00', '2026-05-06T13:00:00', { location: '楼下面馆' }),
    ],
    todos: [],
    trash: [],
    slots: [],
  };
  it.each([
    ['light', 860],
    ['dark', 860],
    ['light', 1000],
    ['dark', 1080],
    ['light', 700],
  ] as const)('day view: a block too short for two lines shows its title and whole time on one line (%s, %i px high)', async (theme, height) => {
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', stored: SHORT_DAY, width: 1280, height, theme, fixed: true });
    await page.waitForSelector('[data-testid="calendar-day"]');
    const hourH = await hourHeight(page);
    /** Each text of the block, with whether it lies whole inside the block's visible box. */
    const texts = (id: string) =>
      page.$eval(block(id), (el) => {
        const box = el.getBoundingClientRect();
        return [...el.querySelectorAll('.title, .times, .line.sub')].map((t) => {
          const r = t.getBoundingClientRect();
          return { text: t.textContent?.trim(), whole: r.height >= 13 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5 };
        });
      });
    const blocks = [['n1', '年度体检', '15:00'], ['n2', '吃药', '19:00'], ['n3', '站会', '11:00 – 11:30'], ['n4', '季度评审', '14:00 – 14:45'], ['n5', '午饭和小林', '12:00 – 13:00']];
    for (const [id, title, time] of blocks) {
      const shown = await texts(id);
      expect(shown, `${id}, hour ${hourH} px`).toContainEqual({ text: title, whole: true });
      expect(shown.find((s) => s.text?.startsWith(time)), `${id}, hour ${hourH} px`).toMatchObject({ whole: true });
    }
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `calendar-day-short-${height}-${theme}.png`) });
    expect(errors).toEqual([]);
    await page.close();
  });

  it.each([
    ['light', 1500],
    ['dark', 1500],
    ['light', 800],
    ['dark', 800],
  ] as const)('week view: overlapping blocks and to-dos sit side by side, each readable and clickable (%s, %i px)', async (theme, width) => {
    const fri = ['一', '二', '三', '四', '五', '六'].map((n, i) => ev(`f${i + 1}`, `会${n}`, '2026-05-08T10:00:00', '2026-05-08T11:00:00'));
    const stored = {
      events: [
        ev('w1', '对稿', '2026-05-07T14:00:00', '2026-05-07T14:30:00'),
        ev('w2', '面试', '2026-05-07T14:00:00', '2026-05-07T14:30:00'),
        ev('w3', '电话', '2026-05-07T14:15:00', '2026-05-07T14:45:00'),
        ...fri,
        ev('d1', '晨跑', '2026-04-20T07:00:00', '2026-04-20T08:00:00', { repeat: 'daily' }),
      ],
      todos: [todo('t1', '交表', { dueAt: local('2026-05-07T09:00:00') }), todo('t2', '订票', { dueAt: local('2026-05-07T09:00:00') })],
      trash: [],
      slots: [],
    };
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', stored, width, height: 860, theme, fixed: true });
    await page.waitForSelector('[data-testid="calendar-day"]');
    await mode(page, 'week');
    const hourH = Number(await page.getAttribute('[data-testid="week-col-2026-05-07"]', 'data-drop-hourh'));
    /** Where the block's title is drawn, and what a press there reaches. */
    const seen = (sel: string, text: string) =>
      page.$eval(
        sel,
        (el, text) => {
          const label = [...el.querySelectorAll('span')].find((x) => x.textContent === text) ?? (el as HTMLElement);
          const r = label.getBoundingClientRect();
          const box = el.getBoundingClientRect();
          const within = (x: number, y: number) => {
            const hit = document.elementFromPoint(x, y);
            return hit === el || el.contains(hit);
          };
          return {
            hit: within(box.left + box.width / 2, box.top + box.height / 2),
            // The title's first characters show: nothing lies over them and they are inside the block.
            titleShown: r.width >= 10 && r.left + 8 <= box.right && within(r.left + 4, r.top + r.height / 2),
            left: box.left,
            right: box.right,
            height: box.height,
            // The text's line inside the block, not cut at top or bottom.
            textInside: r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5 && r.height >= 13,
          };
        },
        text,
      );
    const events = [['w1', '对稿'], ['w2', '面试'], ['w3', '电话'], ...fri.map((f) => [f.id, f.title])];
    const boxes = [];
    for (const [id, title] of events) {
      const b = await seen(`[data-testid="week-event"][data-event-id="${id}"]`, title);
      expect(b, id).toMatchObject({ hit: true, textInside: true });
      // At 1500 px a column has room for six titles side by side; at 800 px six lanes are bare bars
      // without a character of room (their tooltips and details tell them apart), yet each is still
      // its own block to click.
      if (width === 1500) expect(b.titleShown, id).toBe(true);
      boxes.push(b);
    }
    for (const f of fri) {
      const face = await page.$eval(`[data-testid="week-event"][data-event-id="${f.id}"]`, (el) => ({ text: el.textContent!.trim(), tip: el.getAttribute('title') }));
      expect(face, f.id).toEqual({ text: width === 800 ? '' : expect.stringContaining(f.title), tip: expect.stringMatching(new RegExp(`^${f.title} 10:00`)) });
    }
    // Side by side: no two blocks of a cluster share any width.
    for (const group of [boxes.slice(0, 3), boxes.slice(3)]) {
      const sorted = [...group].sort((a, b) => a.left - b.left);
      for (let i = 1; i < sorted.length; i++) expect(sorted[i].left).toBeGreaterThanOrEqual(sorted[i - 1].right - 0.5);
    }
    // Two to-dos due the same minute: both there, beside each other, their text whole.
    const t1 = await seen('[data-testid="week-todo"][data-todo-id="t1"]', '交表');
    const t2 = await seen('[data-testid="week-todo"][data-todo-id="t2"]', '订票');
    expect([t1, t2]).toMatchObject([{ hit: true, textInside: true, titleShown: true }, { hit: true, textInside: true, titleShown: true }]);
    expect(Math.max(t1.left, t2.left)).toBeGreaterThanOrEqual(Math.min(t1.right, t2.right) - 0.5);
    // A daily one-hour event is drawn an hour tall with its title, not as a thin bar.
    const daily = await seen('[data-testid="week-event"][data-event-id="d1"]', '晨跑');
    expect(daily).toMatchObject({ hit: true, textInside: true, titleShown: true });
    expect(daily.height).toBeGreaterThanOrEqual(hourH - 3);
    await settle(page);
    await page.screenshot({ path: join(SHOTS, `calendar-week-overlap-${width}-${theme}.png`) });
    // The sixth of six blocks at one time opens its own detail.
    await page.click('[data-testid="week-event"][data-event-id="f6"]');
    await expect.poll(() => page.textContent('[data-testid="item-detail"]')).toContain('会六');
    expect(errors).toEqual([]);
    await page.close();
  });

  for (const theme of ['light', 'dark'] as const) {
    it(`the untimed strip shows the chips its line holds and counts the rest, drawn anew, on a day switch and after a resize (${theme})`, async () => {
      // Thirteen to-dos of the day without a time: more than one line holds at either width. The clock
      // stands still without holding the frames back: the strip measures its chips in one.
      const many = Array.from({ length: 12 }, (_, i) => todo(`u${i}`, `没定时刻的第 ${i + 1} 件事`, { dueAt: local('2026-05-06T00:00:00'), allDay: true }));
      const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', stored: { ...STORED, todos: [...TODOS, ...many] }, width: 1500, height: 860, theme, fixed: true });
      await page.waitForSelector('[data-testid="untimed-strip"]');
      const fits = () =>
        page.evaluate(() => {
          const line = document.querySelector('[data-testid="untimed-strip"] .chips')!.getBoundingClientRect();
          const chips = [...document.querySelectorAll<HTMLElement>('[data-untimed]')];
          const shown = chips.filter((c) => getComputedStyle(c).display !== 'none');
          const more = Number(document.querySelector('[data-testid="untimed-more"]')!.textContent!.slice(1));
          const next = chips[shown.length];
          let nextWidth = 0;
          if (next) {
            next.style.display = 'flex';
            nextWidth = next.offsetWidth;
            next.style.display = '';
          }
          return {
            counted: shown.length + more,
            inside: shown.every((c) => c.getBoundingClientRect().right <= line.right + 0.5),
            // The first chip left out, put after the last one shown, would run past the line.
            nextOverflows: !next || shown.reduce((x, c) => x + c.offsetWidth + 6, 0) + nextWidth + 6 > line.width,
            shown: shown.length,
          };
        });
      // A change of width is measured a frame or two later.
      const settled = async (shot: string) => {
        await expect.poll(fits).toMatchObject({ counted: 13, inside: true, nextOverflows: true });
        await page.screenshot({ path: join(SHOTS, `untimed-strip-${shot}-${theme}.png`) });
        return (await fits()).shown;
      };
      const wide = await settled('1500');
      expect(wide).toBeGreaterThan(1);
      await mode(page, 'month');
      await mode(page, 'day');
      expect(await settled('1500-again')).toBe(wide);
      await page.setViewportSize({ width: 1050, height: 860 });
      expect(await settled('1050')).toBeLessThan(wide);
      expect(errors).toEqual([]);
      await page.close();
    });
  }

  it('today opens with the current time in the middle of the day view, and again on coming back from another day', async () => {
    // A day from 0:30 to 23:30 does not fit the box and scrolls.
    const long = [...EVENTS, ev('e1', '夜航落地', '2026-05-06T00:30:00', '2026-05-06T01:00:00'), ev('e2', '夜读', '2026-05-06T22:30:00', '2026-05-06T23:30:00')];
    const { page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', stored: { ...STORED, events: long }, width: 1280, height: 760, fixed: true });
    await page.waitForSelector('[data-testid="now-line"]');
    const offCentre = () =>
      page.evaluate(() => {
        const box = document.querySelector('[data-testid="calendar-day"] .scroll')!;
        const r = box.getBoundingClientRect();
        const line = document.querySelector('[data-testid="now-line"]')!.getBoundingClientRect();
        return { scrolled: box.scrollTop > 0, centred: Math.abs(line.top - (r.top + r.height / 2)) <= 2 };
      });
    await expect.poll(offCentre).toEqual({ scrolled: true, centred: true });
    await page.click('button[title="下一个"]');
    await page.waitForSelector('[data-testid="calendar-day"][data-day="2026-05-07"]');
    await page.click('.cal-head button.today');
    await page.waitForSelector('[data-testid="calendar-day"][data-day="2026-05-06"]');
    await expect.poll(offCentre).toEqual({ scrolled: true, centred: true });
    expect(errors).toEqual([]);
    await page.close();
  });
});
