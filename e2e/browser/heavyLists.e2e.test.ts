import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { dayjs } from '../../web/shell/dates';
import { monthCell } from '../../web/planner/calendar/items';
import {
  byDue,
  byOrder,
  dayKey,
  isTodoOverdue,
  monthGridDays,
  occurrencesInRange,
  todoBucketOf,
  todoHasTime,
  weekDays,
  type TodoRecord,
} from '../../web/planner/schedule';
import { useServedDist } from './harness';
import { heavySchedule } from './heavyFixture';
import { at, dragRowTo, openScreen } from './screens';

// Wednesday 16 December 2026, 09:00 in Shanghai, with years of to-dos and events around it.
const T0 = at('2026-12-16T09:00:00+08:00');
const DATA = heavySchedule({ now: T0, todos: 4000, events: 1500, repeating: 90, seed: 7 });
const GROUPS = ['open', 'waiting', 'doing', 'done'] as const;

/** Each group's to-dos in list order, worked out from the records the plain way. */
const listOrder = (bucket: string) => DATA.todos.filter((t) => todoBucketOf(t) === bucket).sort(byOrder).map((t) => t.id);
const drawnIds = (page: Page, bucket: string) => page.$$eval(`[data-group="${bucket}"] [data-row]`, (els) => els.map((e) => e.getAttribute('data-row')));
const headCount = (page: Page, bucket: string) => page.$eval(`[data-group-head="${bucket}"] .count`, (e) => Number(e.textContent));

describe('a heavy user\'s list and calendar', () => {
  const app = useServedDist();
  let page: Page;
  let errors: string[];
  let now: number;

  beforeAll(async () => {
    ({ page, errors } = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', stored: DATA }));
    now = await page.evaluate(() => Date.now());
  });

  it('the list draws each open group\'s first rows in list order, and more on request', async () => {
    await page.click('[data-pane="list"]');
    await page.waitForSelector('[data-testid="todo-list"]');
    for (const b of GROUPS) expect(await headCount(page, b), b).toBe(listOrder(b).length);
    // The collapsed done group of thousands draws nothing; the open ones draw a screenful each.
    for (const b of ['open', 'waiting', 'doing']) expect(await drawnIds(page, b), b).toEqual(listOrder(b).slice(0, 30));
    expect(await drawnIds(page, 'done')).toEqual([]);
    expect(await page.$$eval('[data-row]', (els) => els.length)).toBe(90);

    const open = listOrder('open');
    expect(await page.textContent('[data-more-rows="open"]')).toBe('再显示 30 条');
    await page.click('[data-more-rows="open"]');
    await expect.poll(() => drawnIds(page, 'open')).toEqual(open.slice(0, 60));

    await page.click('[data-group-head="done"]');
    await expect.poll(() => drawnIds(page, 'done')).toEqual(listOrder('done').slice(0, 30));
    await page.click('[data-group-head="done"]');
    await expect.poll(() => drawnIds(page, 'done')).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('the keyboard walks past the drawn rows, drawing the rows down to the cursor', async () => {
    await page.click('[data-pane="list"]');
    await page.waitForSelector('[data-testid="todo-list"]');
    const waiting = listOrder('waiting');
    // From the last drawn row of the open group (60 after the press above) into its undrawn rows.
    const open = listOrder('open');
    const drawn = (await drawnIds(page, 'open')).length;
    for (let i = 0; i < drawn + 2; i++) await page.keyboard.press('ArrowDown');
    const cursor = open[drawn + 1];
    await expect.poll(() => page.getAttribute(`[data-row="${cursor}"]`, 'data-cursor')).toBe('1');
    expect(await drawnIds(page, 'open')).toEqual(open.slice(0, drawn + 30));
    expect(await drawnIds(page, 'waiting')).toEqual(waiting.slice(0, 30));
    await page.keyboard.press('Escape');
  });

  it('the week, day and month views show each day\'s to-dos as a look through every to-do finds them', async () => {
    await page.click('[data-pane="cal"]');
    const todos: TodoRecord[] = DATA.todos;
    const open = todos.filter((t) => !t.done).sort(byDue);
    // How many to-dos the comparisons met, so an empty stretch of days cannot pass for a match.
    let met = 0;

    await page.click('[data-mode="week"]');
    await page.waitForSelector('[data-testid="calendar-week"]');
    for (let step = 0; step < 3; step++) {
      const first = await page.$eval('[data-testid^="week-col-"]', (e) => e.getAttribute('data-testid')!.slice('week-col-'.length));
      const days = weekDays(first);
      const range = occurrencesInRange(DATA.events, days[0], 7);
      for (const d of days) {
        const key = dayKey(d);
        const want = open.filter((t) => todoHasTime(t) && dayKey(t.dueAt!) === key).map((t) => t.id).sort();
        const got = await page.$$eval(`[data-testid="week-col-${key}"] [data-testid="week-todo"]`, (els) => els.map((e) => e.getAttribute('data-todo-id')));
        expect(got.sort(), key).toEqual(want);
        met += want.length;
        const overdue = key === dayKey(now) ? open.filter((t) => todoHasTime(t) && isTodoOverdue(t, now)) : [];
        const untimed = open.filter((t) => t.allDay && dayKey(t.dueAt!) === key);
        const allDay = range.on(d).filter((o) => o.event.allDay);
        const titles = [overdue[0]?.title, untimed[0]?.title, allDay[0]?.event.title].filter(Boolean);
        expect(await page.$$eval(`[data-testid="week-untimed-${key}"] button`, (els) => els.map((e) => e.textContent)), key).toEqual(titles);
      }
      await page.click('button[title="下一个"]');
    }

    await page.click('[data-mode="day"]');
    await page.waitForSelector('[data-testid="calendar-day"]');
    await page.click('.cal-head button.today');
    for (let step = 0; step < 3; step++) {
      const key = dayKey(dayjs(now).add(step, 'day'));
      const want = open.filter((t) => todoHasTime(t) && dayKey(t.dueAt!) === key).map((t) => t.id).sort();
      await expect.poll(async () => (await page.$$eval('[data-testid="cal-todo"]', (els) => els.map((e) => e.getAttribute('data-todo-id')))).sort(), { message: key }).toEqual(want);
      met += want.length;
      await page.click('button[title="下一个"]');
    }

    await page.click('[data-mode="month"]');
    await page.waitForSelector('[data-testid="calendar-month"]');
    await page.click('.cal-head button.today');
    const cells = monthGridDays(now);
    const range = occurrencesInRange(DATA.events, cells[0], 42);
    for (const d of cells) {
      const key = dayKey(d);
      const want = monthCell(range.on(d), todos, d).todoChips.map((t) => t.title);
      met += want.length;
      expect(await page.$$eval(`[data-testid="month-cell"][data-day="${key}"] [data-testid="month-todo"]`, (els) => els.map((e) => e.textContent)), key).toEqual(want);
    }
    expect(met).toBeGreaterThan(40);
    expect(errors).toEqual([]);
  });

  it('a row dropped below the drawn rows lands before the first row not drawn, not at the group\'s end', async () => {
    await page.click('[data-pane="list"]');
    await page.waitForSelector('[data-testid="todo-list"]');
    const before = await drawnIds(page, 'open');
    const rest = listOrder('open')[before.length];
    // A row a few above the control, so both are on screen.
    const moved = before[before.length - 5]!;
    await page.$eval('[data-more-rows="open"]', (e) => e.scrollIntoView({ block: 'center' }));
    await dragRowTo(page, `[data-row="${moved}"]`, '[data-more-rows="open"]');
    const order = async () => {
      const todos = await page.evaluate(() => (window as unknown as { __mivoAutomation: { schedule(): { todos: TodoRecord[] } } }).__mivoAutomation.schedule().todos);
      return todos.filter((t) => todoBucketOf(t) === 'open').sort(byOrder).map((t) => t.id);
    };
    await expect.poll(async () => (await order()).indexOf(moved)).toBe(before.length - 1);
    expect((await order())[before.length]).toBe(rest);
    expect(errors).toEqual([]);
  });
});
