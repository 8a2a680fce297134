// The chat screen in Chromium against the fake cloud: the whole app (with a handle on its schedule
// store), signed in through the login screen; a message whose scripted tool call creates an event
// shows a receipt whose undo removes it; the composer's limits and suggestions; the session list.
import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { noMethodOpen, openGated, signIn, useCloudApp } from './cloudApp';
import { animationsDone, seedStore, watchErrors } from './harness';
import { SHOTS } from './screens';

const app = useCloudApp('chat');

type Events = { title: string }[];
const events = (page: Page) => page.evaluate(() => (window as unknown as { mivoTest: { useSchedule: { get(): { events: Events } } } }).mivoTest.useSchedule.get().events.map((e) => e.title));

/**
 * A returning user (no first-run dialog, no brief toasts) in the given theme, at the login gate; or,
 * signed out, in the app while no login method is open.
 */
async function open(theme: 'light' | 'dark' = 'light', prefs: Record<string, unknown> = {}, signedOut = false): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const context = await app.browser.newContext({ viewport: { width: 1400, height: 860 } });
  await seedStore(context, { prefs: { everEntered: true, ftuDone: true, syncEnabled: true, appearance: theme, ...prefs }, care: { brief: false, review: false, water: false } });
  if (signedOut) await noMethodOpen(app);
  const page = await context.newPage();
  const errors = watchErrors(page);
  if (signedOut) {
    await page.goto(app.site.url);
    await page.waitForSelector('[data-testid="chat-panel"]');
  } else {
    await openGated(page, app.site.url);
  }
  return { context, page, errors };
}

function tomorrowAt15(): string {
  const d = new Date(Date.now() + 86_400_000);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T15:00:00+08:00`;
}

async function type(page: Page, text: string) {
  await page.click('[data-testid="chat-input"]');
  await page.keyboard.type(text);
}

describe('chat screen in chromium', () => {
  it('a message creates an event through a scripted tool call; the receipt shows and its undo removes it', async () => {
    const { context, page, errors } = await open();
    await signIn(page, 'chat.user@example.com');
    await app.control('chat', {
      replies: [
        { toolCalls: [{ id: 'c1', name: 'item', arguments: JSON.stringify({ action: 'create', kind: 'event', title: '开会', startAt: tomorrowAt15() }) }] },
        { text: '加好了,明天下午 3 点开会。' },
        // the memory extraction after the turn finds nothing to keep
        { text: '无' },
      ],
    });
    await type(page, '明天下午3点开会');
    // the composer marks the day and the time it recognises
    expect(await page.$$eval('[data-testid="chat-composer"] [data-testid="time-mirror"] mark', (els) => els.map((e) => e.getAttribute('data-kind')))).toEqual(['date', 'clock']);
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="msg-assistant"] >> text=加好了,明天下午 3 点开会。', { timeout: 30_000 });
    expect(await page.inputValue('[data-testid="chat-input"]')).toBe('');
    expect(await page.textContent('[data-testid="msg-user"]')).toContain('明天下午3点开会');
    expect(await events(page)).toEqual(['开会']);

    const run = page.locator('[data-testid="tool-batch"]');
    await run.waitFor();
    expect(await run.textContent()).toContain('开会');
    await run.getByRole('button', { name: /撤销/ }).first().click();
    await expect.poll(() => events(page), { timeout: 10_000 }).toEqual([]);
    // undone once: no undo button is left on the receipt
    await expect.poll(() => run.getByRole('button', { name: /^撤销$|全部撤销/ }).count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('Enter before signing in opens the login and keeps the text; the login notice shows', async () => {
    const { context, page } = await open('light', {}, true);
    await page.waitForSelector('[data-testid="chat-noaccount"]');
    expect(await page.textContent('[data-testid="chat-noaccount"]')).toBe('云端对话需要登录 · 去登录');
    // A build with the cloud: the header says online, with its green dot.
    const chip = page.locator('[data-testid="chat-mode"]');
    expect([await chip.getAttribute('data-mode'), (await chip.textContent())?.trim(), await chip.locator('.dot:not(.hollow)').count()]).toEqual(['online', '在线', 1]);
    await type(page, '你好呀');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="login-screen"]');
    expect(await page.inputValue('[data-testid="chat-input"]')).toBe('你好呀');
    await context.close();
  });

  it('the counter and the send button follow the limit; earlier texts are suggested and filled in', async () => {
    const { context, page } = await open();
    await signIn(page, 'limits@example.com');
    const input = '[data-testid="chat-input"]';
    await page.fill(input, 'a'.repeat(3600));
    expect(await page.$('[data-testid="input-counter"]')).toBeNull();
    await page.fill(input, 'a'.repeat(4001));
    expect(await page.textContent('[data-testid="input-counter"]')).toBe('4001 / 4,000');
    expect(await page.isDisabled('[data-testid="chat-send"]')).toBe(true);
    await page.fill(input, 'a'.repeat(4000));
    expect(await page.isDisabled('[data-testid="chat-send"]')).toBe(false);
    await page.fill(input, '');

    for (const text of ['明天开会', '明天交周报']) {
      await type(page, text);
      await page.keyboard.press('Enter');
      await page.waitForSelector(`[data-testid="msg-assistant"] >> text=收到:${text}`, { timeout: 30_000 });
    }
    await type(page, '明天');
    const rows = page.locator('[data-testid="chat-suggest-row"]');
    await expect.poll(() => rows.allTextContents()).toEqual(['明天开会', '明天交周报']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Tab');
    expect(await page.inputValue(input)).toBe('明天开会');
    expect(await page.$('[data-testid="chat-suggest"]')).toBeNull();
    await context.close();
  });

  it('the session popover switches, renames to 40 characters and archives', async () => {
    const { context, page, errors } = await open();
    await signIn(page, 'sessions@example.com');
    await type(page, '第一段对话');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="msg-assistant"] >> text=收到:第一段对话', { timeout: 30_000 });
    await page.click('[data-testid="chat-new"]');
    await expect.poll(() => page.locator('[data-testid="msg-user"]').count()).toBe(0);

    await page.click('[data-testid="chat-sessions"]');
    const rows = page.locator('[data-testid="session-row"]');
    await expect.poll(() => rows.count()).toBeGreaterThanOrEqual(2);
    const first = rows.filter({ hasText: '第一段对话' });
    await first.click({ button: 'right' });
    await page.click('[data-testid="session-menu"] >> text=重命名');
    await page.fill('[data-testid="session-rename"]', '');
    await page.keyboard.type('长'.repeat(50));
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await rows.allTextContents()).map((t) => t.trim())).toContain('长'.repeat(40));
    await rows.filter({ hasText: '长'.repeat(40) }).locator('.title').click();
    await page.waitForSelector('[data-testid="session-popover"]', { state: 'detached' });
    expect(await page.textContent('[data-testid="msg-user"]')).toContain('第一段对话');

    await page.click('[data-testid="chat-sessions"]');
    await rows.filter({ hasText: '长'.repeat(40) }).click({ button: 'right' });
    await page.click('[data-testid="session-menu"] >> text=归档');
    await page.waitForSelector('text=已归档 1 段');
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each(['light', 'dark'] as const)('offline, a guessed time shows on the capture card and a change is answered in words (%s)', async (theme) => {
    const { context, page } = await open(theme);
    await signIn(page, `offline.${theme}@example.com`);
    await context.setOffline(true);
    await page.locator('.tile.offline').waitFor({ state: 'attached' });
    await type(page, '明天9.30开会');
    await page.keyboard.press('Enter');
    const card = page.locator('[data-testid="capture-card"]');
    await card.waitFor();
    expect([
      await card.locator('.lead').textContent(),
      await card.locator('.guess').isVisible(),
      await card.locator('input[type="text"]').inputValue(),
      await card.locator('input[type="time"]').inputValue(),
    ]).toEqual([expect.stringContaining('几点是猜的'), true, '开会', '09:30']);
    await type(page, '把周五的会改到下午四点');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="msg-assistant"] >> text=改不了已有的日程和待办');
    expect(await card.count()).toBe(1);
    await animationsDone(page);
    await page.locator('[data-testid="chat-panel"]').screenshot({ path: join(SHOTS, `chat-offline-${theme}.png`) });
    await context.close();
  });

  it.each(['light', 'dark'] as const)('offline, the capture card shows the lead and the repeat the line said and saves them (%s)', async (theme) => {
    const { context, page, errors } = await open(theme);
    await signIn(page, `capture.${theme}@example.com`);
    await context.setOffline(true);
    await page.locator('.tile.offline').waitFor({ state: 'attached' });
    await type(page, '每天晚上九点吃药');
    await page.keyboard.press('Enter');
    const card = page.locator('[data-testid="capture-card"]').last();
    await card.waitFor();
    const picked = (field: string) => card.locator(`[data-field="${field}"]`).evaluate((el) => (el as HTMLSelectElement).selectedOptions[0].textContent);
    expect([await card.locator('input[type="text"]').inputValue(), await picked('remind'), await picked('repeat')]).toEqual(['吃药', '提前 15 分钟', '每天']);
    await animationsDone(page);
    await page.locator('[data-testid="chat-panel"]').screenshot({ path: join(SHOTS, `chat-capture-${theme}.png`) });
    await card.locator('[data-field="remind"]').selectOption('0');
    await card.getByRole('button', { name: '保存' }).click();
    await card.getByRole('button', { name: '已保存' }).waitFor();
    const stored = await page.evaluate(() =>
      (window as unknown as { mivoTest: { useSchedule: { get(): { events: Array<{ title: string; repeat: string; remindBeforeMin: number }> } } } }).mivoTest.useSchedule
        .get()
        .events.map((e) => [e.title, e.repeat, e.remindBeforeMin]),
    );
    expect(stored).toEqual([['吃药', 'daily', 0]]);
    // The browser's own notes on the dropped network are the only errors.
    expect(errors.filter((e) => !e.includes('ERR_INTERNET_DISCONNECTED'))).toEqual([]);
    await context.close();
  });

  it.each(['light', 'dark'] as const)('a reply the length cap ended says so in its own words and offers 重新生成 (%s)', async (theme) => {
    const { context, page, errors } = await open(theme);
    await signIn(page, `long.${theme}@example.com`);
    await app.control('chat', { replies: [{ text: '你这周的待办有:一、交房租;二、体检;三、', finishReason: 'length' }] });
    await type(page, '我这周有哪些待办');
    await page.keyboard.press('Enter');
    const reply = page.locator('[data-testid="msg-assistant"]').last();
    await reply.locator('text=这条回话太长').waitFor({ timeout: 30_000 });
    const shown = (await reply.locator('.bubble').innerText()).replace(/[\s\u200b]+/g, '');
    expect(shown).toBe('你这周的待办有:一、交房租;二、体检;三、这条回话太长,说到这儿被截断了——不是网络的问题。点「重新生成」再来一次,或者让我说得简短些。');
    expect(await reply.getByRole('button', { name: '重新生成' }).count()).toBe(1);
    await animationsDone(page);
    await page.locator('[data-testid="chat-panel"]').screenshot({ path: join(SHOTS, `chat-too-long-${theme}.png`) });
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each(['light', 'dark'] as const)('screenshot of the chat with a reply and a receipt (%s)', async (theme) => {
    const { context, page } = await open(theme);
    await signIn(page, `shot.${theme}@example.com`);
    await app.control('chat', {
      replies: [
        { toolCalls: [{ id: 'c1', name: 'item', arguments: JSON.stringify({ action: 'create', kind: 'event', title: '和设计组开会', startAt: tomorrowAt15() }) }] },
        { text: '加好了:明天下午 3 点和设计组开会,提前 10 分钟提醒你。' },
        { text: '无' },
      ],
    });
    await type(page, '明天下午3点和设计组开会');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="msg-assistant"] >> text=提前 10 分钟提醒你', { timeout: 30_000 });
    await type(page, '后天上午');
    await animationsDone(page);
    await page.locator('[data-testid="chat-panel"]').screenshot({ path: join(SHOTS, `chat-${theme}.png`) });
    await page.screenshot({ path: join(SHOTS, `chat-page-${theme}.png`) });
    await context.close();
  });

  it.each(['light', 'dark'] as const)('a reply cut off mid-stream keeps what arrived, says it was cut, and offers 重新生成 (%s)', async (theme) => {
    const { context, page, errors } = await open(theme);
    await signIn(page, `cut.${theme}@example.com`);
    await app.control('chat', { replies: [{ text: '你明天有三件事:一是上午十点开会,二是下午交报告,三是晚上健身。', chunkSize: 6, chunkDelayMs: 100, cutAfter: 3 }, { text: '你明天有三件事:一是上午十点开会,二是下午交报告,三是晚上健身。' }] });
    await type(page, '我明天有什么安排');
    await page.keyboard.press('Enter');
    const reply = page.locator('[data-testid="msg-assistant"]').last();
    await reply.locator('text=回复中断了,后面没收到').waitFor({ timeout: 30_000 });
    // What arrived (how much of what was sent the browser hands on before the cut varies), then the
    // word that the rest never came.
    const shown = (await reply.locator('.bubble').innerText()).replace(/[\s\u200b]+/g, '');
    expect(shown.endsWith('回复中断了,后面没收到')).toBe(true);
    expect('你明天有三件事:一是上午'.startsWith(shown.slice(0, -'回复中断了,后面没收到'.length))).toBe(true);
    await animationsDone(page);
    await page.locator('[data-testid="chat-panel"]').screenshot({ path: join(SHOTS, `chat-cut-${theme}.png`) });
    await reply.getByRole('button', { name: '重新生成' }).click();
    await page.waitForSelector('[data-testid="msg-assistant"] >> text=三是晚上健身', { timeout: 30_000 });
    expect(await page.locator('[data-testid="msg-assistant"] >> text=回复中断了').count()).toBe(0);
    // The browser's own note on the cut connection is the only error.
    expect(errors).toEqual(['Failed to load resource: net::ERR_INCOMPLETE_CHUNKED_ENCODING']);
    await context.close();
  });

  it.each(['light', 'dark'] as const)('phone: the chat tab and its session list by day, with search over sessions and facts (%s)', async (theme) => {
    const now = Date.now();
    const context = await app.browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, timezoneId: 'Asia/Shanghai' });
    const stored = {
      prefs: { everEntered: true, ftuDone: true, syncEnabled: true, appearance: theme },
      care: { brief: false, review: false, water: false },
      sessions: [
        { id: 'a', title: '体检安排', updatedAt: now - 60_000, messages: [{ id: 'a1', role: 'user', text: '下周二去体检' }, { id: 'a2', role: 'assistant', text: '好的,记下了。' }] },
        { id: 'b', title: '周末', updatedAt: now - 86_400_000, messages: [{ id: 'b1', role: 'user', text: '最近体重涨了两公斤' }] },
        { id: 'c', title: '旧的体重记录', updatedAt: now - 3_600_000, archived: true, messages: [] },
      ],
      memories: [{ id: 'f1', text: '在控制体重,晚饭少吃', createdAt: new Date(now).toISOString() }],
    };
    await seedStore(context, stored);
    await noMethodOpen(app);
    const page = await context.newPage();
    const errors = watchErrors(page);
    await page.goto(app.site.url);
    await page.waitForSelector('[data-tab="chat"] [data-testid="chat-panel"]');
    await page.waitForSelector('[data-tab="chat"] [data-testid="msg-user"] >> text=下周二去体检');
    expect(await page.$('[data-tab="chat"] [data-testid="chat-collapse"]')).toBeNull();
    await page.screenshot({ path: join(SHOTS, `chat-phone-${theme}.png`) });

    await page.click('[data-tab="chat"] [data-testid="chat-sessions"]');
    const dialog = page.locator('[data-testid="session-dialog"]');
    await dialog.waitFor();
    expect(await dialog.locator('.group').allTextContents()).toEqual(['今天', '昨天']);
    await page.screenshot({ path: join(SHOTS, `chat-phone-sessions-${theme}.png`) });
    await page.fill('[data-testid="session-search"]', ' 体重 ');
    await expect.poll(() => dialog.locator('[data-testid="session-dialog-row"] .name').allTextContents()).toEqual(['周末']);
    expect(await dialog.locator('[data-testid="session-fact"]').allTextContents()).toEqual(['在控制体重,晚饭少吃']);
    await page.fill('[data-testid="session-search"]', '火星');
    expect(await page.textContent('[data-testid="session-miss"]')).toBe('没有命中「火星」的对话或记忆。');
    await page.fill('[data-testid="session-search"]', '');
    await dialog.getByRole('button', { name: '会话「周末」的更多操作' }).click();
    await dialog.getByRole('button', { name: '归档' }).click();
    await page.waitForSelector('[data-testid="toaster"] >> text=已归档 · 不再出现在列表里');
    expect(await dialog.locator('[data-testid="session-dialog-row"] .name').allTextContents()).toEqual(['体检安排']);
    await page.click('[data-testid="toaster"] >> text=撤销');
    await expect.poll(() => dialog.locator('[data-testid="session-dialog-row"] .name').allTextContents()).toEqual(['体检安排', '周末']);
    await dialog.locator('[data-testid="session-dialog-row"]', { hasText: '周末' }).locator('.main').click();
    await dialog.waitFor({ state: 'detached' });
    await page.waitForSelector('[data-tab="chat"] [data-testid="msg-user"] >> text=最近体重涨了两公斤');
    expect(errors).toEqual([]);
    await context.close();
  });
});
