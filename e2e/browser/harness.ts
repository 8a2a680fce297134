// Browser end-to-end harness: the built dist/ on a static loopback server (with the same policy header
// the native shell sends), and Debian's chromium driven by playwright-core.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

export const DIST = resolve(process.env.MIVO_DIST ?? 'dist');
export const CSP =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  'connect-src \'self\' ipc: https: http://localhost:* http://127.0.0.1:*';

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
};

export interface StaticSite {
  url: string;
  close(): Promise<void>;
}

export async function serveDist(root = DIST): Promise<StaticSite> {
  if (!existsSync(join(root, 'index.html'))) throw new Error(`no built front end in ${root}: run npx vite build`);
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404, { 'content-security-policy': CSP }).end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'content-security-policy': CSP });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const addr = server.address();
  const port = typeof addr === 'object' && addr ? addr.port : 0;
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(() => r())) };
}

export async function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  });
}

export interface ServedApp {
  site: StaticSite;
  browser: Browser;
}

/** Serves the built dist/ and launches the browser for the enclosing suite (the fields are there once its beforeAll ran), closing both after it. */
export function useServedDist(): ServedApp {
  const app = {} as ServedApp;
  beforeAll(async () => {
    app.site = await serveDist();
    app.browser = await launch();
  });
  afterAll(async () => {
    await app.browser?.close();
    await app.site?.close();
  });
  return app;
}

/** Collects console errors and policy violations of a page, so a test can insist there are none. */
export function watchErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  return errors;
}

/**
 * Stores key-value entries as the app keeps them (JSON under "mivo:" + key, or "fakesql:" + key on the
 * shell stand-in) before the first load's scripts run; a reload keeps what the page wrote since.
 */
export async function seedStore(target: Pick<Page, 'addInitScript'>, entries: Record<string, unknown>, shell = false): Promise<void> {
  await target.addInitScript(
    ([seed, prefix]) => {
      if (sessionStorage.getItem('mivo-e2e-seeded')) return;
      sessionStorage.setItem('mivo-e2e-seeded', '1');
      for (const [k, v] of Object.entries(seed)) localStorage.setItem(prefix + k, JSON.stringify(v));
    },
    [entries, shell ? 'fakesql:' : 'mivo:'] as const,
  );
}

/**
 * Flows that are not about the first start begin with the first-run dialog already finished: a
 * stored preferences document without `ftuDone` gets it, and none at all becomes {ftuDone: true}.
 * It runs once the document is parsed, so it sees whatever the test's own seeding stored.
 */
export async function skipFirstRun(target: Pick<Page, 'addInitScript'>): Promise<void> {
  await target.addInitScript(() => {
    document.addEventListener('readystatechange', () => {
      if (document.readyState !== 'interactive') return;
      try {
        const text = localStorage.getItem('mivo:prefs');
        const prefs = text ? JSON.parse(text) : {};
        if (prefs && typeof prefs === 'object' && !('ftuDone' in prefs)) localStorage.setItem('mivo:prefs', JSON.stringify({ ...prefs, ftuDone: true }));
      } catch {
        /* a test that stores broken preferences keeps them */
      }
    });
  });
}

/**
 * Waits until the page's finite CSS animations and transitions have ended (a fade-in, a panel
 * sliding open), so a screenshot shows the settled screen however slow the machine is. It polls
 * from here: a page whose clock a test installed keeps its own timers still. The orb's breathing is
 * left out: it is decorative, runs for seconds and starts again each time the chat comes back to
 * idle, so on a slow machine it can outlast any bound while nothing a test measures moves.
 */
export async function animationsDone(page: Page, timeoutMs = 15_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const moving = await page.evaluate(() => {
      const targetOf = (a: Animation) => (a.effect as KeyframeEffect | null)?.target as Element | null | undefined;
      return document
        .getAnimations()
        .filter((a) => {
          const ends = a.effect?.getComputedTiming().endTime;
          if (targetOf(a)?.closest('.halo')) return false;
          return (a.pending || a.playState === 'running') && ends !== undefined && Number.isFinite(Number(ends));
        })
        .map((a) => {
          // Named for the failure message: which motion on which element, and how far along.
          const target = targetOf(a);
          const name = (a as CSSAnimation).animationName ?? (a as CSSTransition).transitionProperty ?? a.id;
          const where = target ? `${target.tagName.toLowerCase()}.${[...target.classList].join('.')}` : '?';
          return `${name} on ${where} (${a.pending ? 'pending' : a.playState}, at ${Math.round(Number(a.currentTime ?? 0))} ms)`;
        });
    });
    if (moving.length === 0) return;
    if (Date.now() > end) throw new Error(`${moving.length} animation(s) still running after ${timeoutMs} ms: ${moving.join('; ')}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
