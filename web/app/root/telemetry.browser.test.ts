// @vitest-environment node
// End to end: telemetry built by Vite into a page, run in Chromium under the app's content policy,
// sending to the fake cloud across origins (preflights, keep-alive requests on page hide).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { build } from 'vite';
import { buildDefines } from '../../../build-settings';
import type { Browser } from 'playwright-core';
import { launch, serveDist, type StaticSite } from '../../../e2e/browser/harness';
import { start, type FakeCloud } from '../../../tools/fake-cloud/server.mjs';

const TELEMETRY = fileURLToPath(new URL('../../shell/telemetry/index.ts', import.meta.url));
const LISTENERS = fileURLToPath(new URL('./listeners.ts', import.meta.url));

let fake: FakeCloud;
let site: StaticSite;
let browser: Browser;
let dir: string;

beforeAll(async () => {
  fake = await start();
  dir = mkdtempSync(join(tmpdir(), 'mivo-telemetry-'));
  writeFileSync(join(dir, 'index.html'), '<!doctype html><html><body><script type="module" src="./page.ts"></script></body></html>');
  writeFileSync(
    join(dir, 'page.ts'),
    `import { flushTelemetry, installCrashHooks, track, trackFirstOpen } from ${JSON.stringify(TELEMETRY)};
     import { installTelemetryFlush } from ${JSON.stringify(LISTENERS)};
     installCrashHooks();
     installTelemetryFlush(window, flushTelemetry);
     trackFirstOpen();
     track('perf_launch', { cold_ms: Math.round(performance.now()) });
     setTimeout(() => { throw new TypeError('TOOL_ITEM 保存「买牛奶」失败'); });
     document.body.dataset.ready = '1';`,
  );
  await build({
    root: dir,
    configFile: false,
    logLevel: 'silent',
    define: buildDefines({ cloudBase: `${fake.base}/` }),
    build: { outDir: join(dir, 'dist'), modulePreload: { polyfill: false }, target: 'es2022' },
  });
  site = await serveDist(join(dir, 'dist'));
  browser = await launch();
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
  await fake?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const telemetry = async () => (await fetch(`${fake.base}/_control/telemetry`)).json();

describe('telemetry in Chromium', () => {
  it('reports an uncaught error at once and sends the queued events when the page is hidden', async () => {
    const page = await browser.newPage();
    const violations: string[] = [];
    // policy or CORS refusals show up as console errors; the thrown error and the missing icon are expected
    page.on('console', (m) => {
      if (m.type() === 'error' && !m.text().includes('TOOL_ITEM') && !m.location().url.endsWith('/favicon.ico')) violations.push(m.text());
    });
    await page.goto(site.url);
    await page.waitForSelector('body[data-ready="1"]', { state: 'attached' });

    await expect.poll(async () => (await telemetry()).crashes, { timeout: 10_000 }).toEqual([
      { kind: 'crash', message: 'TOOL_ITEM', stack: expect.stringContaining('at '), version: '0.2.0', ts: expect.any(Number) },
    ]);
    expect((await telemetry()).batches).toEqual([]); // the 10 s timer has not run yet

    const queued = await page.evaluate(() => JSON.parse(localStorage.getItem('mivo_track_queue') ?? '[]').map((e: { name: string }) => e.name));
    expect(queued).toEqual(['app_first_open', 'perf_launch']);

    await page.goto('about:blank'); // the page is hidden as it unloads: the flush outlives it
    await expect.poll(async () => (await telemetry()).batches.length, { timeout: 10_000 }).toBe(1);
    const [batch] = (await telemetry()).batches;
    expect(batch.version).toBe('0.2.0');
    expect(batch.anonId).toMatch(/^[0-9a-z]+$/);
    expect(batch.events.map((e: { name: string }) => e.name)).toEqual(['app_first_open', 'perf_launch']);
    expect(batch.events[0].props).toEqual({ version: '0.2.0' });
    expect(violations).toEqual([]);
    await page.close();
  });
});
