// Shared set-up of the flows against the fake cloud: the app built with the fake's address in a
// folder of its own, served on loopback, a browser, the fake reset before each test, and the sign-in
// through the login screen.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { buildDefines } from '../../build-settings';
import { Client } from '../../tools/fake-cloud/harness';
import { start, type FakeCloud } from '../../tools/fake-cloud/server.mjs';
import { buildAppPage } from './appPage';
import { launch, serveDist, type StaticSite } from './harness';

export interface CloudApp {
  fake: FakeCloud;
  site: StaticSite;
  browser: Browser;
  /** The fake's control API ("/_control/<name>"): GET without a body, POST with one. */
  control(name: string, body?: unknown, method?: string): Promise<any>;
}

/**
 * Registers the suite's hooks; the fields are there once its beforeAll ran. `build` puts a front end
 * talking to `fake` into `out`; by default the whole app with its test handle (appPage.ts).
 */
export function useCloudApp(name: string, build = (out: string, fake: FakeCloud) => buildAppPage(out, buildDefines({ cloudBase: fake.base }))): CloudApp {
  const app = {} as CloudApp;
  let dir = '';
  beforeAll(async () => {
    app.fake = await start();
    const client = new Client(app.fake);
    app.control = (n, body, method) => client.control(n, body, method);
    dir = mkdtempSync(join(tmpdir(), `mivo-${name}-`));
    const out = join(dir, 'dist');
    await build(out, app.fake);
    app.site = await serveDist(out);
    app.browser = await launch();
  });
  afterAll(async () => {
    await app.browser?.close();
    await app.site?.close();
    await app.fake?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });
  beforeEach(() => app.control('reset', {}));
  return app;
}

/**
 * Opens the page behind the login gate: the fake has a method open and nobody is signed in, so the
 * forced login screen covers the window.
 */
export async function openGated(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await page.waitForSelector('[data-testid="login-screen"][data-forced="1"]');
}

/** No login method is open yet: the gate stays down and the app is used signed out. */
export async function noMethodOpen(app: CloudApp): Promise<void> {
  await app.control('config', { methods: [{ kind: 'email', group: 'primary', available: false }], anyAvailable: false });
}

/** Signs in by e-mail code from the forced login screen, and waits for the layout. */
export async function signIn(page: Page, email: string): Promise<void> {
  await page.waitForSelector('[data-testid="login-screen"][data-forced="1"]');
  await page.click('[data-testid="login-go-email"]');
  await page.fill('[data-testid="login-target"]', email);
  await page.click('[data-testid="login-send"]');
  const code = (await page.textContent('[data-testid="dev-code"]'))!.match(/\d{6}/)![0];
  await page.click('[data-testid="otp-0"]');
  await page.keyboard.type(code);
  await page.waitForSelector('[data-testid="login-screen"]', { state: 'detached' });
  await page.waitForSelector('[data-testid="main-root"]');
}
