// Files in the chat, in Chromium against the fake cloud: picked, dropped and pasted files show as
// chips, a refused one says why, the sent message carries them to the gateway (a text file by its
// content, an image by its name), the bubble shows and opens them, and a reload keeps them all.
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import type { BrowserContext, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { signIn, useCloudApp } from './cloudApp';
import { animationsDone, seedStore, watchErrors } from './harness';
import { SHOTS } from './screens';

const app = useCloudApp('chat-attach');

async function open(theme: 'light' | 'dark' = 'light', width = 1400): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const context = await app.browser.newContext({ viewport: { width, height: 860 }, acceptDownloads: true });
  await seedStore(context, { prefs: { everEntered: true, ftuDone: true, syncEnabled: true, appearance: theme }, care: { brief: false, review: false, water: false } });
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(app.site.url);
  await page.waitForSelector('[data-testid="chat-panel"]');
  return { context, page, errors };
}

const NOTES = '周五前交预算\n周一评审设计稿';
// The eight-byte PNG signature and an empty header chunk: enough to be an image by its type.
const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0]);

/** A real picture: a w × h PNG with a soft two-colour gradient. */
function pngOf(w: number, h: number): Buffer {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf: Buffer) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const rows = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    const row = y * (w * 3 + 1);
    for (let x = 0; x < w; x++) {
      rows[row + 1 + x * 3] = 90 + Math.round((120 * x) / w);
      rows[row + 2 + x * 3] = 130 + Math.round((80 * y) / h);
      rows[row + 3 + x * 3] = 230;
    }
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

const chips = (page: Page) => page.locator('[data-testid="chat-attach-chip"]');
const texts = async (page: Page, selector: string) => (await page.locator(selector).allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());
const chipTexts = (page: Page) => texts(page, '[data-testid="chat-attach-chip"]');

/** Drops a file on the composer the way a file manager does: a drag carrying "Files". */
async function dropFile(page: Page, name: string, text: string, type: string) {
  await page.evaluate(
    ([n, t, ty]) => {
      const dt = new DataTransfer();
      dt.items.add(new File([t], n, { type: ty }));
      const zone = document.querySelector('[data-testid="chat-drop"]')!;
      zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    },
    [name, text, type] as const,
  );
}

type Logged = { headers: Record<string, string>; body: { messages: Array<{ role: string; content: string | null }> } };
async function companionRequests(): Promise<Logged[]> {
  const { requests } = (await app.control('log?path=/v1/ai/chat')) as { requests: Logged[] };
  return requests.filter((r) => r.headers['x-mivo-task'] === 'T1_COMPANION');
}

describe('files in the chat', () => {
  it('picked files become chips, go to the gateway with the message, show in the bubble, open, and stay after a reload', async () => {
    const { context, page, errors } = await open();
    await signIn(page, 'files@example.com');
    await page.setInputFiles('[data-testid="chat-attach-input"]', [
      { name: '会议纪要.txt', mimeType: 'text/plain', buffer: Buffer.from(NOTES) },
      { name: '白板.png', mimeType: 'image/png', buffer: PNG },
    ]);
    await expect.poll(() => chips(page).count()).toBe(2);
    expect(await chipTexts(page)).toEqual(['会议纪要.txt 文本 · 40 B', '白板.png 图片 · 12 B']);
    expect(await page.textContent('[data-testid="chat-attach-note"]')).toBe('图片等文件只随这条存下,模型读不到内容');

    await app.control('chat', { replies: [{ text: '看过了:周五前要交预算,周一评审设计稿。' }, { text: '无' }] });
    await page.click('[data-testid="chat-input"]');
    await page.keyboard.type('帮我看看这两个');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="msg-assistant"] >> text=周一评审设计稿。', { timeout: 30_000 });
    expect(await chips(page).count()).toBe(0);

    // the gateway got the words, the text file's content and the image's name in the user message
    const [sent] = await companionRequests();
    const user = sent.body.messages.filter((m) => m.role === 'user').at(-1)!.content!;
    expect(user.startsWith('帮我看看这两个\n\n[附件「会议纪要.txt」· 文本 · 40 B]\n周五前交预算\n周一评审设计稿\n[附件「会议纪要.txt」完]')).toBe(true);
    expect(user).toContain('[附件「白板.png」· 图片 · 12 B —— 这边只能把文字交给模型,它看不到这个文件的内容]');

    // the image's bytes are no picture the browser can draw, so it shows as a chip like the text file
    const bubble = page.locator('[data-testid="msg-user"]');
    await expect.poll(() => bubble.locator('[data-testid="msg-attachment"]').count()).toBe(2);
    expect(await bubble.locator('.bubble').textContent()).toBe('帮我看看这两个');
    const download = page.waitForEvent('download');
    await page.click('[aria-label="打开 会议纪要.txt"]');
    const got = await download;
    expect(got.suggestedFilename()).toBe('会议纪要.txt');

    // a file waiting in the composer and the sent ones survive a reload
    await page.setInputFiles('[data-testid="chat-attach-input"]', [{ name: '待发.md', mimeType: 'text/markdown', buffer: Buffer.from('# 下周') }]);
    await expect.poll(() => chips(page).count()).toBe(1);
    // Reload once the waiting file's entry is stored.
    await expect.poll(() => page.evaluate(() => localStorage.getItem('mivo:attachments') ?? '')).toContain('待发.md');
    await page.reload();
    await page.waitForSelector('[data-testid="msg-user"] [data-testid="msg-attachment"]');
    await expect.poll(() => page.locator('[data-testid="msg-attachment"]').count()).toBe(2);
    expect(await texts(page, '[data-testid="msg-attachment"]')).toEqual(['会议纪要.txt 文本 · 40 B', '白板.png 图片 · 12 B']);
    await expect.poll(() => chipTexts(page)).toEqual(['待发.md 文本 · 8 B']);
    const again = page.waitForEvent('download');
    await page.click('[aria-label="打开 白板.png"]');
    expect((await again).suggestedFilename()).toBe('白板.png');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('a dropped file and a pasted screenshot join; an oversized file is refused with the limit text; a chip is removed', async () => {
    const { context, page, errors } = await open();
    await signIn(page, 'drops@example.com');
    await dropFile(page, '清单.csv', '牛奶,2\n鸡蛋,12', 'text/csv');
    await expect.poll(() => chipTexts(page)).toEqual(['清单.csv 表格 · 18 B']);
    await page.click('[data-testid="chat-input"]');
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'image.png', { type: 'image/png' }));
      document.querySelector('[data-testid="chat-input"]')!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    });
    await expect.poll(() => chips(page).count()).toBe(2);

    await page.setInputFiles('[data-testid="chat-attach-input"]', [{ name: '录像.mp4', mimeType: 'video/mp4', buffer: Buffer.alloc(10 * 1024 * 1024 + 1) }]);
    await page.waitForSelector('[data-testid="chat-attach-error"]');
    expect(await page.textContent('[data-testid="chat-attach-error"]')).toBe('「录像.mp4」有 10 MB,超过单个附件 10 MB 的上限 —— 这个没加上');
    expect(await chips(page).count()).toBe(2);

    await page.click('[aria-label="移除附件 image.png"]');
    await expect.poll(() => chips(page).count()).toBe(1);
    // files alone can be sent: the button is on with an empty text
    expect(await page.inputValue('[data-testid="chat-input"]')).toBe('');
    expect(await page.isDisabled('[data-testid="chat-send"]')).toBe(false);
    await page.click('[data-testid="chat-send"]');
    await page.waitForSelector('[data-testid="msg-assistant"]', { timeout: 30_000 });
    const [sent] = await companionRequests();
    expect(sent.body.messages.filter((m) => m.role === 'user').at(-1)!.content).toBe('[附件「清单.csv」· 表格 · 18 B]\n牛奶,2\n鸡蛋,12\n[附件「清单.csv」完]');
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each([
    ['light', 1500],
    ['dark', 1500],
    ['light', 800],
    ['dark', 800],
  ] as const)('screenshots of the composer with chips and of the sent bubble (%s, %i px)', async (theme, width) => {
    const { context, page } = await open(theme, width);
    await signIn(page, `shot.${theme}.${width}@example.com`);
    await app.control('chat', { replies: [{ text: '看过了,纪要里说周五前交预算。要我把它记成待办吗?' }, { text: '无' }] });
    const files = [
      { name: '第三季度预算会议纪要(终版).txt', mimeType: 'text/plain', buffer: Buffer.from(NOTES) },
      { name: '白板.png', mimeType: 'image/png', buffer: pngOf(320, 200) },
    ];
    await page.setInputFiles('[data-testid="chat-attach-input"]', files);
    await expect.poll(() => chips(page).count()).toBe(2);
    await page.click('[data-testid="chat-input"]');
    await page.keyboard.type('帮我看看纪要');
    const panel = page.locator('[data-testid="chat-panel"]');
    await animationsDone(page);
    await panel.screenshot({ path: join(SHOTS, `chat-attach-composer-${theme}-${width}.png`) });
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-testid="msg-assistant"] >> text=要我把它记成待办吗', { timeout: 30_000 });
    // a real picture shows as itself in the bubble
    const picture = page.locator('[data-testid="msg-picture"] img');
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(320);
    await page.setInputFiles('[data-testid="chat-attach-input"]', [files[1]]);
    await expect.poll(() => chips(page).count()).toBe(1);
    await animationsDone(page);
    await panel.screenshot({ path: join(SHOTS, `chat-attach-bubble-${theme}-${width}.png`) });
    await page.screenshot({ path: join(SHOTS, `chat-attach-page-${theme}-${width}.png`) });
    await context.close();
  });
});
