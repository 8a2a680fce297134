// Opening the built app on the settings screen, in a plain browser or on the stand-in shell.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { seedStore, watchErrors } from './harness';
import { installFakeShell, type FakeShellOptions } from './fakeShell';

export interface SettingsOpen {
  /** Stored preferences besides a finished first run. */
  prefs?: Record<string, unknown>;
  /** Other stored key-value entries. */
  stored?: Record<string, unknown>;
  /** Play the desktop shell instead of a plain browser. */
  shell?: FakeShellOptions;
  width?: number;
  height?: number;
  /** Stay on the view the app opens on. */
  noSettings?: boolean;
}

export interface Opened {
  context: BrowserContext;
  page: Page;
  errors: string[];
  logs: string[];
}

/** Where the key-value store keeps an entry: the shell stand-in's SQL table, or local storage. */
export const entryKey = (shell: boolean, key: string) => (shell ? 'fakesql:' : 'mivo:') + key;

export async function openApp(browser: Browser, url: string, o: SettingsOpen = {}): Promise<Opened> {
  const context = await browser.newContext({ locale: 'zh-CN', viewport: { width: o.width ?? 1280, height: o.height ?? 860 } });
  if (o.shell) await installFakeShell(context, o.shell);
  // Brief, review and water prompts would toast over the pages.
  const entries: Record<string, unknown> = {
    care: { brief: false, review: false, water: false },
    prefs: { ftuDone: true, everEntered: true, ...(o.prefs ?? {}) },
    ...(o.stored ?? {}),
  };
  await seedStore(context, entries, !!o.shell);
  // Nothing leaves the machine: the weather line's look-ups get an empty answer here.
  await context.route(/^https:\/\//, (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '{"results":[]}' }));
  const page = await context.newPage();
  const errors = watchErrors(page);
  const logs: string[] = [];
  page.on('console', (m) => logs.push(m.text()));
  await page.goto(url);
  await page.waitForSelector('[data-testid="main-root"]');
  if (!o.noSettings) await gotoSettings(page);
  return { context, page, errors, logs };
}

export async function gotoSettings(page: Page): Promise<void> {
  await page.click('.left-rail button[title="设置"]');
  await page.waitForSelector('[data-testid="settings-screen"]');
}

export async function section(page: Page, key: string): Promise<void> {
  await page.click(`[data-testid="settings-screen"] nav button[data-section="${key}"]`);
  await page.waitForSelector(`[data-page="${key}"]`);
}

export async function storedEntry(page: Page, shell: boolean, key: string): Promise<Record<string, unknown>> {
  return page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? '{}'), entryKey(shell, key));
}

/** A row of the current page by its title. */
export const row = (page: Page, title: string) => page.locator(`[data-row="${title}"]`);
