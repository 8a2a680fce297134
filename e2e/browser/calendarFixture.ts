import type { Page } from 'playwright-core';
import type { ServedApp } from './harness';
import { at, openScreen } from './screens';

// The calendar pane of the today screen on the real app: Wednesday 6 May 2026, 10:07 in Shanghai.
export const T0 = at('2026-05-06T10:07:00+08:00');
export const local = (s: string) => new Date(s + '+08:00').toISOString();

export const ev = (id: string, title: string, startAt: string, endAt: string | null, extra: Record<string, unknown> = {}) => ({
  id,
  title,
  startAt: local(startAt),
  ...(endAt ? { endAt: local(endAt) } : {}),
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...extra,
});
export const todo = (id: string, title: string, extra: Record<string, unknown> = {}) => ({ id, title, priority: 'mid', done: false, activity: [], ...extra });

export const EVENTS = [
  ev('i901', '晨会', '2026-04-20T09:30:00', '2026-04-20T10:00:00', { repeat: 'daily' }),
  ev('i902', '午饭和小林', '2026-05-06T12:00:00', '2026-05-06T13:00:00', { location: '楼下面馆' }),
  ev('i903', '季度评审', '2026-05-06T14:00:00', '2026-05-06T15:30:00', { location: '3 楼大会议室' }),
  ev('i904', '设计讨论', '2026-05-06T14:30:00', '2026-05-06T15:00:00'),
  ev('i905', '周例会', '2026-04-09T16:00:00', '2026-04-09T17:00:00', { repeat: 'weekly' }),
  ev('i906', '青年节', '2026-05-04T00:00:00', null, { allDay: true }),
  ev('i907', '体检', '2026-05-12T08:30:00', '2026-05-12T10:00:00'),
  ev('i908', '牙医复诊', '2026-05-12T15:00:00', '2026-05-12T15:30:00'),
];
export const TODOS = [
  todo('i911', '写周报', { dueAt: local('2026-05-06T17:00:00'), priority: 'high' }),
  todo('i912', '交房租', { dueAt: local('2026-05-06T00:00:00'), allDay: true }),
  todo('i913', '取快递', { dueAt: local('2026-05-12T18:00:00') }),
  todo('i914', '买牛奶', { dueAt: local('2026-05-07T19:00:00'), endAt: local('2026-05-07T19:30:00') }),
];
export const SLOTS = [{ id: 'i921', todoId: 'i911', startAt: local('2026-05-06T19:00:00'), endAt: local('2026-05-06T20:00:00'), by: 'manual' }];
export const STORED = { events: EVENTS, todos: TODOS, trash: [], slots: SLOTS };

type Sched = { events: { id: string; startAt: string; endAt?: string }[]; todos: { id: string; dueAt?: string; endAt?: string; done?: boolean }[] };
export const schedule = (page: Page) =>
  page.evaluate(() => (window as unknown as { __mivoAutomation: { schedule(): Sched } }).__mivoAutomation.schedule());
export const eventOf = async (page: Page, id: string) => (await schedule(page)).events.find((e) => e.id === id);
export const block = (id: string) => `[data-testid="cal-event"][data-event-id="${id}"]`;

/** Presses at a point of an element, moves by dx/dy in steps and releases. */
export async function dragBy(page: Page, selector: string, dx: number, dy: number, at: 'middle' | 'top' | 'bottom' = 'middle'): Promise<void> {
  const b = (await page.locator(selector).first().boundingBox())!;
  const x = b.x + b.width / 2;
  const y = at === 'top' ? b.y + 2 : at === 'bottom' ? b.y + b.height - 2 : b.y + b.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y + dy / 2, { steps: 4 });
  await page.mouse.move(x + dx, y + dy, { steps: 4 });
  await page.mouse.up();
}

export const hourHeight = (page: Page) =>
  page.$eval('[data-testid="day-lanes"]', (el) => Number(el.getAttribute('data-drop-hourh')));

/** Opens the today screen on the stored week at a width and theme, with the day view showing. */
export async function openCalendar(app: ServedApp, width = 1280, theme: 'light' | 'dark' = 'light', fixed = false) {
  const opened = await openScreen(app.browser, app.site.url, { time: T0, view: 'today', stored: STORED, width, height: 860, theme, fixed });
  await opened.page.waitForSelector('[data-testid="calendar-day"]');
  return opened;
}

export const mode = async (page: Page, m: 'day' | 'week' | 'month') => {
  await page.click(`[data-mode="${m}"]`);
  await page.waitForSelector(`[data-testid="calendar-${m}"]`);
};
