// Shared set-up of the planner screens' browser flows: the built app at a pinned clock, with stored
// data seeded the way the plain-browser repository keeps it ("mivo:" + key, JSON).
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { animationsDone, seedStore, watchErrors } from './harness';

export const SHOTS = process.env.MIVO_SHOTS ?? join(tmpdir(), 'mivo-shots');
mkdirSync(SHOTS, { recursive: true });

/** Where the page clock stops after loading, past `time`. */
export const PAUSE_AFTER_MS = 20_000;

export interface OpenOptions {
  /** Epoch ms the page's clock starts at. */
  time: number;
  /** Key-value entries to store before the app starts. */
  stored?: Record<string, unknown>;
  view: 'focus' | 'habits' | 'goals' | 'reminders' | 'today';
  width?: number;
  height?: number;
  /** Keep the clock still (screenshots); otherwise it is paused and moved by the test. */
  fixed?: boolean;
  /** Stored appearance preference. */
  theme?: 'light' | 'dark';
  /** Extra stored preferences. */
  prefs?: Record<string, unknown>;
}

export interface Opened {
  page: Page;
  errors: string[];
  logs: string[];
}

// The first-run dialog would cover the screens; a finished one is part of the stored preferences.
const PREFS = { ftuDone: true };

/** Opens the app on a view with the page clock installed at `time` and paused there. */
export async function openScreen(browser: Browser, url: string, o: OpenOptions): Promise<Opened> {
  const page = await browser.newPage({ viewport: { width: o.width ?? 1500, height: o.height ?? 900 } });
  const errors = watchErrors(page);
  const logs: string[] = [];
  page.on('console', (m) => logs.push(m.text()));
  // The morning brief and the water prompts would toast over the screen; flows that need them store their own.
  const entries = { care: { brief: false, review: false, water: false }, prefs: { ...PREFS, appearance: o.theme ?? 'light', ...(o.prefs ?? {}) }, ...(o.stored ?? {}) };
  await seedStore(page, entries);
  if (o.fixed) await page.clock.setFixedTime(o.time);
  else await page.clock.install({ time: o.time });
  await page.goto(url);
  await page.waitForSelector('[data-testid="main-root"] .left-rail');
  // Loading may take a while on a busy machine: the clock stops a little after `time`, never before now.
  if (!o.fixed) await page.clock.pauseAt(o.time + PAUSE_AFTER_MS);
  const RAIL: Record<OpenOptions['view'], string> = { focus: '专注', habits: '习惯', goals: '目标', reminders: '提醒', today: '今天' };
  await page.click(`.left-rail button[title="${RAIL[o.view]}"]`);
  await page.waitForSelector(`[data-view="${o.view}"]`);
  return { page, errors, logs };
}

/** Texts of the toasts on screen. */
export async function toastTexts(page: Page): Promise<string[]> {
  return page.$$eval('[data-testid="toaster"] .toast .text', (els) => els.map((e) => e.textContent ?? ''));
}

export const at = (iso: string) => Date.parse(iso);

/** Lets a popover's fade-in finish before a screenshot (CSS animations run on the real clock). */
export const settle = (page: Page) => animationsDone(page);

/** Drags like a person: towards the target, then after it again, since groups open and gaps appear on the way. */
export async function dragRowTo(page: Page, from: string, to: string, yOffset = 0): Promise<void> {
  const a = (await page.locator(from).boundingBox())!;
  await page.mouse.move(a.x + 40, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + 48, a.y + a.height / 2 + 6, { steps: 2 });
  for (let i = 0; i < 3; i++) {
    const b = (await page.locator(to).boundingBox())!;
    await page.mouse.move(b.x + 60 + i, b.y + b.height / 2 + yOffset, { steps: 4 });
  }
  await page.mouse.up();
}
