import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { build, type Plugin } from 'vite';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { buildDefines } from '../../build-settings';
import { launch, serveDist, watchErrors, type StaticSite, skipFirstRun } from './harness';

// The app's root does not hydrate the schedule store yet, so this suite builds a small page of its
// own around the real store module: the same store, the same repository opener, and in a plain
// browser the same local-storage entries ("mivo:" + key) the app uses.
const STORE = resolve('web/planner/store/index.ts');
const ENTRY = 'virtual:schedule-page';

function schedulePage(): Plugin {
  return {
    name: 'schedule-page',
    resolveId: (id) => (id === ENTRY ? '\0' + ENTRY : null),
    load: (id) =>
      id === '\0' + ENTRY
        ? `import { useSchedule, flushSchedule } from ${JSON.stringify(STORE)};
           window.mivoSchedule = { useSchedule, flushSchedule, ready: useSchedule.hydrate() };`
        : null,
  };
}

async function buildPage(outDir: string): Promise<void> {
  await build({
    configFile: false,
    logLevel: 'silent',
    root: resolve('web'),
    plugins: [schedulePage()],
    define: buildDefines(),
    build: {
      outDir,
      emptyOutDir: true,
      modulePreload: { polyfill: false },
      target: 'es2022',
      rollupOptions: { input: ENTRY, output: { entryFileNames: 'page.js' } },
    },
  });
  writeFileSync(join(outDir, 'index.html'), '<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,"><script type="module" src="/page.js"></script>');
}

interface TodoLike {
  id: string;
  title: string;
}
type Handle = {
  useSchedule: {
    get(): { todos: TodoLike[]; events: TodoLike[]; hydrated: boolean };
    addDraft(draft: object): string;
  };
  flushSchedule(): Promise<void>;
  ready: Promise<void>;
};
declare const window: { mivoSchedule: Handle };

describe('schedule store in a plain browser', () => {
  let outDir: string;
  let site: StaticSite;
  let browser: Browser;
  let context: BrowserContext;

  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), 'mivo-schedule-page-'));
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

  async function open(hash = ''): Promise<{ page: Page; errors: string[] }> {
    context = await browser.newContext();
    await skipFirstRun(context);
    const page = await context.newPage();
    const errors = watchErrors(page);
    await page.goto(site.url + hash);
    await page.waitForFunction(() => 'mivoSchedule' in window);
    return { page, errors };
  }

  const stored = (page: Page, key: string) =>
    page.evaluate((k) => JSON.parse(localStorage.getItem('mivo:' + k) ?? 'null'), key);
  const lists = (page: Page) =>
    page.evaluate(async () => {
      await window.mivoSchedule.ready;
      const s = window.mivoSchedule.useSchedule.get();
      return { hydrated: s.hydrated, todos: s.todos, events: s.events };
    });

  it('adds an item, reloads and finds it', async () => {
    const { page, errors } = await open();
    await page.evaluate(() => window.mivoSchedule.ready);
    // The first start leaves four empty lists behind.
    await page.waitForFunction(() => localStorage.getItem('mivo:slots') === '[]');
    for (const key of ['events', 'todos', 'trash']) expect(await stored(page, key)).toEqual([]);

    const ids = await page.evaluate(async () => {
      const { useSchedule, flushSchedule } = window.mivoSchedule;
      const todo = useSchedule.addDraft({ kind: 'todo', title: '买牛奶', priority: 'high' });
      const event = useSchedule.addDraft({ kind: 'event', title: '看牙', startAt: '2026-03-12T15:00:00+08:00' });
      await flushSchedule();
      return { todo, event };
    });
    expect(await stored(page, 'todos')).toMatchObject([{ id: ids.todo, title: '买牛奶', priority: 'high', done: false }]);

    await page.reload();
    await page.waitForFunction(() => 'mivoSchedule' in window);
    const after = await lists(page);
    expect(after.hydrated).toBe(true);
    expect(after.todos).toMatchObject([{ id: ids.todo, title: '买牛奶' }]);
    expect(after.events).toMatchObject([{ id: ids.event, title: '看牙', startAt: '2026-03-12T07:00:00.000Z', repeat: 'none' }]);
    expect(errors).toEqual([]);
  });

  it('a stored list of the wrong type reads as empty, says so, and the store goes on saving', async () => {
    context = await browser.newContext();
    await skipFirstRun(context);
    await context.addInitScript(() => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('mivo:todos', '{"not":"a list"}');
        localStorage.setItem('mivo:events', '[]');
        sessionStorage.setItem('seeded', '1');
      }
    });
    const page = await context.newPage();
    const warnings: string[] = [];
    page.on('console', (m) => void (m.type() === 'warning' && warnings.push(m.text())));
    await page.goto(site.url);
    await page.waitForFunction(() => 'mivoSchedule' in window);
    const flushed = await page.evaluate(async () => {
      const { useSchedule, flushSchedule, ready } = window.mivoSchedule;
      await ready;
      useSchedule.addDraft({ kind: 'todo', title: '存得下' });
      return flushSchedule().then(
        () => 'saved',
        () => 'not saved',
      );
    });
    expect(flushed).toBe('saved');
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('mivo:todos')))!)).toMatchObject([{ title: '存得下' }]);
    expect(warnings.some((w) => w.includes('[schedule] 存着的 "todos" 不是列表'))).toBe(true);
  });

  it('the mini window keeps a read-only copy and refuses to write', async () => {
    const { page, errors } = await open('#/mini');
    await page.evaluate(async () => {
      const { useSchedule, ready } = window.mivoSchedule;
      await ready;
      useSchedule.addDraft({ kind: 'todo', title: '迷你条里的' });
    });
    // The refusal is logged where the write would have been made; after it, nothing is stored.
    await expect.poll(() => errors.some((e) => e.includes('[schedule] 这扇窗不是数据的所有者'))).toBe(true);
    expect(await stored(page, 'todos')).toBeNull();
  });
});
