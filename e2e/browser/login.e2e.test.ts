// The login screen and gate in Chromium: the whole front end built against the fake cloud on loopback.
import { join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { describe, expect, it } from 'vitest';
import { buildDefines } from '../../build-settings';
import { useCloudApp } from './cloudApp';
import { watchErrors, skipFirstRun } from './harness';
import { SHOTS } from './screens';

// The front end as it ships (its own config, no test handle), sending codes from a set address.
const app = useCloudApp('login', async (outDir, fake) => {
  await build({
    configFile: resolve('vite.config.ts'),
    logLevel: 'silent',
    define: buildDefines({ cloudBase: fake.base, codeSender: 'code@mivo.test' }),
    build: { outDir, emptyOutDir: true },
  });
});

async function open(theme = 'light'): Promise<{ page: Page; errors: string[] }> {
  const context = await app.browser.newContext({ viewport: { width: 1280, height: 820 } });
  await skipFirstRun(context);
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(app.site.url);
  await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme);
  return { page, errors };
}

const cellValues = (page: Page) => page.$$eval('[data-testid^="otp-"]', (els) => els.map((e) => (e as HTMLInputElement).value).join(''));

describe('login in chromium', () => {
  it.each(['light', 'dark'])('a first start is gated; e-mail code login lets the user in (%s)', async (theme) => {
    const { page, errors } = await open(theme);
    await page.waitForSelector('[data-testid="login-screen"][data-forced="1"]');
    expect(await page.$('[data-testid="main-root"]')).toBeNull(); // the layout is not rendered behind a forced gate
    await page.screenshot({ path: join(SHOTS, `login-home-${theme}.png`) });

    await page.keyboard.press('Escape'); // nothing to close on a forced home step
    expect(await page.$('[data-testid="login-screen"]')).not.toBeNull();

    await page.click('[data-testid="login-go-email"]');
    await page.fill('[data-testid="login-target"]', 'Li.Lei@Example.com');
    await page.click('[data-testid="login-send"]');
    await page.waitForSelector('[data-testid="dev-code"]');
    await page.screenshot({ path: join(SHOTS, `login-code-${theme}.png`) });
    expect(await page.textContent('.card')).toContain('Li***@Example.com');
    const devCode = (await page.textContent('[data-testid="dev-code"]'))!.match(/\d{6}/)![0];

    // pasting a code written with a dash and a blank fills all six cells and submits once
    await page.focus('[data-testid="otp-0"]');
    await page.evaluate((code) => {
      const data = new DataTransfer();
      data.setData('text', `${code.slice(0, 3)}- ${code.slice(3)}`);
      document.querySelector('[data-testid="otp-0"]')!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, devCode);
    await page.waitForSelector('[data-testid="main-root"]', { timeout: 15_000 });
    expect(await page.$('[data-testid="login-screen"]')).toBeNull();
    const logins = (await app.control('log?path=/v1/auth/login')).requests.filter((r: { path: string }) => r.path === '/v1/auth/login');
    expect(logins).toHaveLength(1);
    expect(await page.evaluate(() => localStorage.getItem('mivo:loginProgress'))).toBeNull();
    // the tokens never reach web storage
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    expect(stored).not.toMatch(/eyJ/);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('a wrong code stays in the cells with the error; correcting one digit submits again', async () => {
    const { page } = await open();
    await page.click('[data-testid="login-go-phone"]');
    await page.fill('[data-testid="login-target"]', '12812345678');
    await page.locator('[data-testid="login-target"]').blur();
    expect(await page.textContent('[data-testid="login-bad-format"]')).toContain('这不像一个手机号 —— 11 位,1 开头');
    await page.fill('[data-testid="login-target"]', '13812345678');
    await page.press('[data-testid="login-target"]', 'Enter');
    await page.waitForSelector('[data-testid="login-code-cells"]');
    const devCode = (await page.textContent('[data-testid="dev-code"]'))!.match(/\d{6}/)![0];
    const wrongFirst = String((Number(devCode[0]) + 1) % 10);
    await page.click('[data-testid="otp-0"]');
    await page.keyboard.type(wrongFirst + devCode.slice(1));
    await page.waitForSelector('[data-testid="login-error"]');
    expect(await cellValues(page)).toBe(wrongFirst + devCode.slice(1));

    // typing over the wrong digit makes six again, which submits
    await page.locator('[data-testid="otp-0"]').selectText();
    await page.keyboard.type(devCode[0]);
    await page.waitForSelector('[data-testid="main-root"]', { timeout: 15_000 });
    await page.context().close();
  });

  it('a restart during the code step comes back there with the rest of the cooldown', async () => {
    const { page } = await open();
    await page.click('[data-testid="login-go-email"]');
    await page.fill('[data-testid="login-target"]', 'wang@example.com');
    await page.click('[data-testid="login-send"]');
    await page.waitForSelector('[data-testid="login-code-cells"]');
    await page.reload();
    await page.waitForSelector('[data-testid="login-code-cells"]');
    const row = page.locator('.resend-row');
    await expect.poll(async () => (await row.textContent()) ?? '').toMatch(/\d+ 秒后可重发/);
    const first = Number((await row.textContent())!.match(/(\d+) 秒后可重发/)![1]);
    expect(first).toBeGreaterThan(40);
    expect(first).toBeLessThanOrEqual(60);
    await expect.poll(async () => Number(((await row.textContent()) ?? '').match(/(\d+) 秒/)?.[1] ?? 99), { timeout: 5000 }).toBeLessThan(first);
    expect(await page.textContent('.card')).toContain('wa***@example.com');

    // backspace in an empty cell takes the digit before it
    await page.click('[data-testid="otp-0"]');
    await page.keyboard.type('123');
    await page.focus('[data-testid="otp-3"]');
    await page.keyboard.press('Backspace');
    expect(await cellValues(page)).toBe('12');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('otp-2');

    // going back forgets the progress
    await page.click('text=换个邮箱');
    expect(await page.evaluate(() => localStorage.getItem('mivo:loginProgress'))).toBeNull();
    await page.context().close();
  });

  it('a returning user meets the gate again, without "先不登录"; when the methods cannot be fetched the app opens', async () => {
    const { page } = await open();
    await page.waitForSelector('[data-testid="login-screen"][data-forced="1"]');
    expect(await page.$('[data-testid="login-close"]')).toBeNull();
    await page.evaluate(() => localStorage.setItem('mivo:prefs', JSON.stringify({ ...JSON.parse(localStorage.getItem('mivo:prefs') ?? '{}'), everEntered: true })));
    await page.reload();
    await page.waitForSelector('[data-testid="login-screen"][data-forced="1"]');
    expect(await page.$('[data-testid="main-root"]')).toBeNull();

    // offline as far as the account goes: the gate stays down and the local data is there
    await page.context().route('**/v1/auth/methods', (route) => route.fulfill({ status: 503, body: '{}' }));
    await page.reload();
    await page.waitForSelector('[data-testid="main-root"]');
    expect(await page.$('[data-testid="login-screen"]')).toBeNull();
    await page.context().close();
  });

  it('with no login method open: no gate, the zero banner once entered, closed for good by 知道了', async () => {
    await app.control('config', { anyAvailable: false, methods: [{ kind: 'email', group: 'primary', available: false }] });
    const { page } = await open();
    await page.waitForSelector('[data-testid="main-root"]');
    await page.waitForSelector('[data-testid="banner-zero"]');
    expect(await page.textContent('[data-testid="banner-zero"]')).toContain('现在还没有可用的登录方式 —— 先用着。日程、提醒都不需要账号。');
    await page.click('[data-testid="banner-zero"] >> text=知道了');
    // Reload only once the closing is stored, or a slow write would bring the banner back.
    await expect.poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('mivo:prefs') ?? '{}').zeroBannerClosed)).toBe(true);
    await page.reload();
    await page.waitForSelector('[data-testid="main-root"]');
    await page.waitForTimeout(500);
    expect(await page.$('[data-testid="banner-zero"]')).toBeNull();
    await page.context().close();
  });
});
