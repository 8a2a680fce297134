import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { buildDefines } from '../../build-settings';
import { launch, serveDist, watchErrors, type StaticSite, skipFirstRun } from './harness';

// The calendar views are built on this kit elsewhere; this suite drives the kit itself on a test page
// of its own (never part of the shipped front end): a two-day timeline and a to-do list wired to the
// real schedule store, with the clock pinned to 2026-03-10 10:20 in Shanghai.
const FIXTURE = resolve('e2e/browser/fixtures/timeline');
const NOW = new Date('2026-03-10T10:20:00+08:00');
const SHOTS = process.env.MIVO_SHOTS;

async function buildPage(outDir: string): Promise<void> {
  await build({
    configFile: false,
    logLevel: 'silent',
    root: FIXTURE,
    plugins: [svelte()],
    define: buildDefines(),
    build: {
      outDir,
      emptyOutDir: true,
      modulePreload: { polyfill: false },
      assetsInlineLimit: 0,
      target: 'es2022',
      rollupOptions: { input: join(FIXTURE, 'main.ts'), output: { entryFileNames: 'page.js', assetFileNames: 'page[extname]' } },
    },
  });
  writeFileSync(
    join(outDir, 'index.html'),
    '<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,"><link rel="stylesheet" href="/page.css"><div id="root"></div><script type="module" src="/page.js"></script>',
  );
}

const iso = (s: string) => new Date(s).toISOString();
const EVENTS = [
  { id: 'i1', title: '晨会', startAt: iso('2026-03-10T09:00:00+08:00'), endAt: iso('2026-03-10T10:00:00+08:00'), remindBeforeMin: 15, repeat: 'none', activity: [] },
  { id: 'i2', title: '午饭', startAt: iso('2026-03-03T12:00:00+08:00'), endAt: iso('2026-03-03T13:00:00+08:00'), remindBeforeMin: 15, repeat: 'weekly', activity: [] },
  // Runs past midnight: the timeline must reach 24:00 and the block must end there.
  { id: 'i3', title: '夜间部署', startAt: iso('2026-03-10T23:00:00+08:00'), endAt: iso('2026-03-11T01:00:00+08:00'), remindBeforeMin: 15, repeat: 'none', activity: [] },
];
const TODOS = [
  { id: 'i10', title: '写周报', priority: 'mid', done: false, activity: [] },
  { id: 'i11', title: '回邮件', priority: 'mid', done: false, activity: [] },
  { id: 'i12', title: '整理桌面', priority: 'low', done: false, stage: 'doing', activity: [] },
];
const NOTE = [
  '## 周会准备',
  '> 九点前到,带上电脑',
  '1. 过一遍 **上周** 的 `TODO`',
  '2. 看 [设计稿](https://design.example.com/projects/mivo/planner-timeline-v3)',
  '- 附上 [附件:议程 (1).pdf](attach:a1)',
  '- ~~订会议室~~ *已订*',
  '| 人 | 负责 |',
  '|---|---|',
  '| 小王 | 汇报进度 |',
  '| Li | QA |',
  '```',
  'npm run build',
  '```',
  '<img src=x onerror=alert(1)>',
].join('\n');

interface Rec {
  id: string;
  title: string;
  startAt: string;
  endAt?: string;
  dueAt?: string;
  done?: boolean;
  stage?: string;
}
type Fixture = { useSchedule: { get(): { events: Rec[]; todos: Rec[] } }; ready: Promise<void> };
declare const window: { mivoFixture: Fixture };

describe('timeline gestures in Chromium', () => {
  let outDir: string;
  let site: StaticSite;
  let browser: Browser;
  let context: BrowserContext;

  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), 'mivo-timeline-page-'));
    await buildPage(outDir);
    site = await serveDist(outDir);
    browser = await launch();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  });
  afterEach(async () => {
    await context?.close();
  });

  async function open(query = '', viewport = { width: 1280, height: 860 }): Promise<{ page: Page; errors: string[]; dialogs: string[] }> {
    context = await browser.newContext({ viewport, timezoneId: 'Asia/Shanghai', locale: 'zh-CN' });
    await skipFirstRun(context);
    await context.addInitScript(
      ([events, todos, note]) => {
        if (sessionStorage.getItem('seeded')) return;
        localStorage.setItem('mivo:events', events);
        localStorage.setItem('mivo:todos', todos);
        localStorage.setItem('mivo:trash', '[]');
        localStorage.setItem('mivo:slots', '[]');
        localStorage.setItem('fixture:note', note);
        sessionStorage.setItem('seeded', '1');
      },
      [JSON.stringify(EVENTS), JSON.stringify(TODOS), NOTE],
    );
    const page = await context.newPage();
    await page.clock.setFixedTime(NOW);
    const errors = watchErrors(page);
    const dialogs: string[] = [];
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    await page.goto(site.url + query);
    await page.waitForFunction(() => 'mivoFixture' in window);
    await page.evaluate(() => window.mivoFixture.ready);
    await page.getByTestId('event-i1-2026-03-10').waitFor();
    return { page, errors, dialogs };
  }

  /** The column's box and its hour geometry, as the page drew it. */
  async function column(page: Page, day: string) {
    const col = page.getByTestId('col-' + day);
    const box = (await col.boundingBox())!;
    const from = Number(await col.getAttribute('data-drop-from'));
    const hourH = Number(await col.getAttribute('data-drop-hourh'));
    return { box, from, hourH, yAt: (h: number, m = 0) => box.y + (h - from + m / 60) * hourH };
  }

  async function center(page: Page, testId: string) {
    const b = (await page.getByTestId(testId).boundingBox())!;
    return { x: b.x + b.width / 2, y: b.y + b.height / 2, box: b };
  }

  async function drag(page: Page, from: { x: number; y: number }, to: { x: number; y: number }, steps = 8) {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps });
    await page.mouse.up();
  }

  const events = (page: Page) => page.evaluate(() => window.mivoFixture.useSchedule.get().events);
  const todos = (page: Page) => page.evaluate(() => window.mivoFixture.useSchedule.get().todos);
  const local = (isoText: string | undefined) =>
    isoText ? new Date(isoText).toLocaleString('sv-SE', { timeZone: 'Asia/Shanghai' }).slice(0, 16) : undefined;
  const eventTimes = async (page: Page, id: string) => {
    const e = (await events(page)).find((x) => x.id === id)!;
    return [local(e.startAt), local(e.endAt)];
  };

  it('shows 08 to 24 for an event that runs past midnight and keeps its block inside the timeline', async () => {
    const { page, errors } = await open();
    const timeline = page.getByTestId('timeline');
    expect([await timeline.getAttribute('data-from'), await timeline.getAttribute('data-to')]).toEqual(['8', '24']);
    const labels = await page.locator('[data-testid="hour-grid"] .label').allTextContents();
    expect(labels[0]).toBe('08');
    expect(labels.at(-1)).toBe('24');
    const tl = (await timeline.boundingBox())!;
    const late = (await page.getByTestId('event-i3-2026-03-10').boundingBox())!;
    expect(late.y + late.height).toBeLessThanOrEqual(tl.y + tl.height + 0.5);
    expect(late.height).toBeGreaterThan(20);
    expect(errors).toEqual([]);
  });

  it('stretches the hours to fill the box, and follows the box when the window changes', async () => {
    const { page } = await open('', { width: 1280, height: 1200 });
    // 16 hours in the box less its 16 px reserve, never under the day minimum of 38 px.
    const fitted = () =>
      page.evaluate(() => {
        const box = document.querySelector<HTMLElement>('[data-testid="scroll"]')!;
        const col = document.querySelector<HTMLElement>('[data-drop-hourh]')!;
        return { expected: Math.max(38, (box.clientHeight - 16) / 16), hourH: Number(col.dataset.dropHourh) };
      });
    let f = await fitted();
    expect(f.expected).toBeGreaterThan(38);
    expect(f.hourH).toBeCloseTo(f.expected, 5);
    await page.setViewportSize({ width: 1280, height: 640 });
    await expect.poll(async () => (await fitted()).hourH).toBe(38);
    await page.setViewportSize({ width: 1280, height: 1400 });
    await expect.poll(async () => ((f = await fitted()), f.hourH - f.expected)).toBeCloseTo(0, 5);
    expect(f.hourH).toBeGreaterThan(60);
  });

  it('a press and release within 4 px opens the event and moves nothing', async () => {
    const { page } = await open();
    const c = await center(page, 'event-i1-2026-03-10');
    await drag(page, c, { x: c.x + 2, y: c.y + 2.5 }, 3);
    await expect.poll(() => page.getByTestId('opened').textContent()).toBe('晨会');
    expect(await eventTimes(page, 'i1')).toEqual(['2026-03-10 09:00', '2026-03-10 10:00']);
  });

  it('moves an event by quarter hours, shows the new times while dragging, and keeps its length', async () => {
    const { page } = await open();
    const { hourH } = await column(page, '2026-03-10');
    const c = await center(page, 'event-i1-2026-03-10');
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y + 1.5 * hourH + 2, { steps: 10 });
    expect(await page.getByTestId('times-i1-2026-03-10').textContent()).toBe('10:30 – 11:30');
    await expect.poll(() => page.getByTestId('event-i1-2026-03-10').getAttribute('class')).toContain('drag-lift');
    await page.mouse.up();
    await expect.poll(() => eventTimes(page, 'i1')).toEqual(['2026-03-10 10:30', '2026-03-10 11:30']);
    expect(await page.getByTestId('opened').textContent()).toBe('');
  });

  it('moves a one-off event to the next day column, but a repeating one only in time', async () => {
    const { page } = await open();
    const { box } = await column(page, '2026-03-10');
    const c = await center(page, 'event-i1-2026-03-10');
    await drag(page, c, { x: c.x + box.width, y: c.y });
    await expect.poll(() => eventTimes(page, 'i1')).toEqual(['2026-03-11 09:00', '2026-03-11 10:00']);

    const { hourH } = await column(page, '2026-03-10');
    const r = await center(page, 'event-i2-2026-03-10');
    await drag(page, r, { x: r.x + box.width, y: r.y + hourH });
    // The whole series moves to the new time; it stays on its weekday.
    await expect.poll(() => eventTimes(page, 'i2')).toEqual(['2026-03-03 13:00', '2026-03-03 14:00']);
  });

  it('a drag of 5 px that snaps to nothing changes nothing and opens nothing', async () => {
    const { page } = await open();
    const c = await center(page, 'event-i1-2026-03-10');
    await drag(page, c, { x: c.x + 3, y: c.y + 4 }, 4);
    await page.waitForTimeout(100);
    expect(await eventTimes(page, 'i1')).toEqual(['2026-03-10 09:00', '2026-03-10 10:00']);
    expect(await page.getByTestId('opened').textContent()).toBe('');
  });

  it('resizes from the bottom edge and from the top edge', async () => {
    const { page } = await open();
    const { hourH } = await column(page, '2026-03-10');
    let b = (await page.getByTestId('event-i1-2026-03-10').boundingBox())!;
    const endStrip = { x: b.x + b.width / 2, y: b.y + b.height - 2 };
    await page.mouse.move(endStrip.x, endStrip.y);
    await page.mouse.down();
    await page.mouse.move(endStrip.x, endStrip.y + hourH, { steps: 8 });
    expect(await page.getByTestId('times-i1-2026-03-10').textContent()).toBe('09:00 – 11:00');
    await page.mouse.up();
    await expect.poll(() => eventTimes(page, 'i1')).toEqual(['2026-03-10 09:00', '2026-03-10 11:00']);
    expect(await page.getByTestId('opened').textContent()).toBe('');

    b = (await page.getByTestId('event-i1-2026-03-10').boundingBox())!;
    const startStrip = { x: b.x + b.width / 2, y: b.y + 2 };
    await drag(page, startStrip, { x: startStrip.x, y: startStrip.y - hourH / 2 });
    await expect.poll(() => eventTimes(page, 'i1')).toEqual(['2026-03-10 08:30', '2026-03-10 11:00']);
    // Pulling the top edge down past the end stops a quarter hour before it.
    b = (await page.getByTestId('event-i1-2026-03-10').boundingBox())!;
    await drag(page, { x: b.x + b.width / 2, y: b.y + 2 }, { x: b.x + b.width / 2, y: b.y + 2 + 4 * hourH }, 12);
    await expect.poll(() => eventTimes(page, 'i1')).toEqual(['2026-03-10 10:45', '2026-03-10 11:00']);
  });

  it('creates an event by dragging on blank timeline, with a preview, and an hour by a click', async () => {
    const { page } = await open();
    const col = await column(page, '2026-03-10');
    const x = col.box.x + col.box.width / 2;
    await page.mouse.move(x, col.yAt(14) + 1);
    await page.mouse.down();
    await page.mouse.move(x, col.yAt(15, 30) + 1, { steps: 8 });
    expect(await page.getByTestId('create-preview').textContent()).toContain('14:00 – 15:30');
    await page.mouse.up();
    await expect.poll(() => page.getByTestId('create-preview').count()).toBe(0);
    let created = (await events(page)).filter((e) => e.title === '新日程');
    expect(created.map((e) => [local(e.startAt), local(e.endAt)])).toEqual([['2026-03-10 14:00', '2026-03-10 15:30']]);

    // A click 2.4 hours below the first hour: 10:24 rounds to 10:30, one hour long.
    const next = await column(page, '2026-03-11');
    await page.mouse.click(next.box.x + next.box.width / 2, next.yAt(10, 24));
    await expect.poll(async () => (await events(page)).filter((e) => e.title === '新日程').length).toBe(2);
    created = (await events(page)).filter((e) => e.title === '新日程');
    expect([local(created[1].startAt), local(created[1].endAt)]).toEqual(['2026-03-11 10:30', '2026-03-11 11:30']);
  });

  it('carries a range being created into the neighbouring day column', async () => {
    const { page } = await open();
    const a = await column(page, '2026-03-10');
    const b = await column(page, '2026-03-11');
    await drag(page, { x: a.box.x + a.box.width / 2, y: a.yAt(16) + 1 }, { x: b.box.x + b.box.width / 2, y: b.yAt(17) + 1 });
    await expect.poll(async () => (await events(page)).filter((e) => e.title === '新日程').map((e) => [local(e.startAt), local(e.endAt)])).toEqual([
      ['2026-03-11 16:00', '2026-03-11 17:00'],
    ]);
  });

  it('drags to-do rows into place, into another group and onto a time; over nothing or under 4 px nothing moves', async () => {
    const { page } = await open();
    const order = async () => (await todos(page)).map((t) => t.id);
    // 回邮件 above 写周报: the upper half of the first row.
    const first = await center(page, 'todo-i10');
    const second = await center(page, 'todo-i11');
    await page.mouse.move(second.x, second.y);
    await page.mouse.down();
    await page.mouse.move(first.x, first.box.y + 6, { steps: 8 });
    await expect.poll(() => page.getByTestId('gap').count()).toBe(1);
    await page.mouse.up();
    await expect.poll(order).toEqual(['i11', 'i10', 'i12']);
    expect(await page.getByTestId('gap').count()).toBe(0);

    // Into 进行中, at its end.
    const group = (await page.getByTestId('group-doing').boundingBox())!;
    const row = await center(page, 'todo-i10');
    await drag(page, row, { x: group.x + group.width / 2, y: group.y + group.height - 4 });
    await expect.poll(async () => (await todos(page)).find((t) => t.id === 'i10')?.stage).toBe('doing');
    expect((await todos(page)).filter((t) => t.stage === 'doing').map((t) => t.id)).toEqual(['i12', 'i10']);

    // Onto the timeline at 15:00 of the second day.
    const col = await column(page, '2026-03-11');
    const mail = await center(page, 'todo-i11');
    await page.mouse.move(mail.x, mail.y);
    await page.mouse.down();
    await page.mouse.move(col.box.x + 30, col.yAt(15) + 1, { steps: 10 });
    await expect.poll(() => page.getByTestId('drop-line').count()).toBe(1);
    await page.mouse.up();
    await expect.poll(async () => local((await todos(page)).find((t) => t.id === 'i11')?.dueAt)).toBe('2026-03-11 15:00');

    // Over nothing: unchanged. Under 4 px: opens.
    const before = await todos(page);
    const desk = await center(page, 'todo-i12');
    await drag(page, desk, { x: 5, y: 5 });
    expect(await todos(page)).toEqual(before);
    await drag(page, desk, { x: desk.x + 2, y: desk.y + 2 }, 2);
    await expect.poll(() => page.getByTestId('opened').textContent()).toBe('整理桌面');
    expect(await todos(page)).toEqual(before);
  });

  it('renders note markup as text and elements only', async () => {
    const { page, dialogs, errors } = await open();
    const note = page.getByTestId('note');
    expect(await note.locator('img').count()).toBe(0);
    expect(await note.locator('[data-md="p"]').last().textContent()).toBe('<img src=x onerror=alert(1)>');
    expect(await note.locator('[data-md="attach"]').textContent()).toContain('(已不在附件区)');
    expect(await note.locator('[data-md="table"] pre').textContent()).toBe('| 人   | 负责     |\n| ---- | -------- |\n| 小王 | 汇报进度 |\n| Li   | QA       |');
    await page.waitForTimeout(100);
    expect(dialogs).toEqual([]);
    expect(errors).toEqual([]);
  });

  // One test per theme and width: each opens its own page and takes three screenshots.
  it.runIf(SHOTS).each([
    ['light', 1280],
    ['light', 1024],
    ['dark', 1280],
    ['dark', 1024],
  ] as const)('screenshots of a drag, a range being drawn and a carried to-do (%s, %i px)', async (theme, width) => {
    const { page } = await open(`?theme=${theme}`, { width, height: 860 });
    const c = await center(page, 'event-i1-2026-03-10');
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y + 60, { steps: 6 });
    await page.screenshot({ path: join(SHOTS!, `timeline-${theme}-${width}.png`) });
    await page.mouse.up();
    // A range being drawn, and a to-do row carried over the timeline.
    const col = await column(page, '2026-03-11');
    const x = col.box.x + col.box.width / 2;
    await page.mouse.move(x, col.yAt(14) + 1);
    await page.mouse.down();
    await page.mouse.move(x, col.yAt(15, 30) + 1, { steps: 6 });
    await page.screenshot({ path: join(SHOTS!, `timeline-create-${theme}-${width}.png`), clip: { x: col.box.x - 80, y: col.yAt(13), width: col.box.width + 100, height: 200 } });
    await page.mouse.up();
    const row = await center(page, 'todo-i11');
    await page.mouse.move(row.x, row.y);
    await page.mouse.down();
    await page.mouse.move(col.box.x + 40, col.yAt(17) + 1, { steps: 8 });
    await page.screenshot({ path: join(SHOTS!, `timeline-rowdrag-${theme}-${width}.png`) });
    await page.mouse.up();
    await context.close();
  });
});
