import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { animationsDone, useServedDist } from './harness';
import { SHOTS, toastTexts } from './screens';
import { gotoSettings, openApp, row, section, storedEntry, type Opened, type SettingsOpen } from './settingsKit';

describe('settings screen', () => {
  const app = useServedDist();
  let opened: Opened | null = null;
  afterEach(async () => {
    await opened?.context.close();
    opened = null;
  });

  async function open(o: SettingsOpen = {}): Promise<Opened> {
    opened = await openApp(app.browser, app.site.url, o);
    return opened;
  }

  const desktop = { platform: 'linux' };
  const switchOf = (page: Page, title: string) => row(page, title).first().locator('button.switch');
  const segment = (page: Page, title: string, label: string) => row(page, title).getByRole('radio', { name: label });
  const pressed = (page: Page, title: string) => switchOf(page, title).getAttribute('aria-pressed');
  const desc = (page: Page, title: string) => row(page, title).first().locator('.desc').textContent();

  async function reloadToSettings(page: Page): Promise<void> {
    await page.reload();
    await page.waitForSelector('[data-testid="main-root"]');
    await gotoSettings(page);
  }

  it('lands on 通用 from the rail and on 账号与订阅 from the sync button', async () => {
    const { page, errors } = await open({ shell: desktop });
    expect(await page.getAttribute('[data-testid="settings-screen"] nav button[aria-current="page"]', 'data-section')).toBe('general');
    await page.click('.left-rail button[title="今天"]');
    await page.click('.rail-sync');
    await page.waitForSelector('[data-page="account"]');
    expect(await page.getAttribute('[data-testid="settings-screen"] nav button[aria-current="page"]', 'data-section')).toBe('account');
    expect(errors).toEqual([]);
  });

  it('the general page writes every key at once and shows it again after a reload', async () => {
    const { page, errors } = await open({ shell: desktop });
    await page.fill('[data-testid="nickname"]', '一二三四五六七八九十甲乙丙');
    expect(await page.inputValue('[data-testid="nickname"]')).toBe('一二三四五六七八九十甲乙');
    await switchOf(page, '开机时自动启动').click();
    await switchOf(page, '显示工具调用的详情').click();
    await segment(page, '打开时停在', '提醒').click();
    await switchOf(page, '失去焦点就隐藏').click();
    await segment(page, '出现位置', '正中').click();
    await segment(page, '语言', 'English').click();
    await segment(page, '一周从哪天开始', '周日').click();
    await segment(page, '主题', '深色').click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    const want = { nickname: '一二三四五六七八九十甲乙', autostart: false, devVerbose: true, startView: 'reminders', miniAutoHide: false, miniPos: 'center', replyLang: 'en', weekStart: 0, appearance: 'dark' };
    await expect.poll(() => storedEntry(page, true, 'prefs')).toMatchObject(want);
    expect(await page.evaluate(() => localStorage.getItem('fake:autostart'))).toBe('0');

    await page.reload();
    // The start view now is the reminders screen.
    await page.waitForSelector('section[data-view="reminders"]');
    await gotoSettings(page);
    expect(await page.inputValue('[data-testid="nickname"]')).toBe(want.nickname);
    expect(await pressed(page, '开机时自动启动')).toBe('false');
    expect(await pressed(page, '显示工具调用的详情')).toBe('true');
    expect(await pressed(page, '失去焦点就隐藏')).toBe('false');
    for (const [title, label] of [
      ['打开时停在', '提醒'],
      ['出现位置', '正中'],
      ['语言', 'English'],
      ['一周从哪天开始', '周日'],
      ['主题', '深色'],
    ]) {
      expect(await segment(page, title, label).getAttribute('aria-checked')).toBe('true');
    }
    expect(errors).toEqual([]);
  });

  it('records a combination: modifiers first, a bare key and Escape change nothing, a taken one names the fallback', async () => {
    const { page, errors } = await open({ shell: { ...desktop, taken: ['ctrl+alt+j'] } });
    const rec = page.locator('[data-testid="hotkey-recorder"]');
    await rec.click();
    await expect.poll(() => rec.textContent()).toBe('按下新组合键…(Esc 取消)');
    await page.keyboard.press('k');
    await page.keyboard.press('Escape');
    await expect.poll(() => rec.textContent()).toContain('Alt+Space');
    expect((await storedEntry(page, true, 'prefs')).hotkey).toBeUndefined();

    await rec.click();
    await page.keyboard.press('k');
    expect(await rec.textContent()).toBe('按下新组合键…(Esc 取消)');
    await page.keyboard.press('Control+Shift+K');
    await expect.poll(() => rec.textContent()).toContain('Ctrl+Shift+K');
    expect(await toastTexts(page)).toContain('快捷键已保存并生效');
    await expect.poll(() => storedEntry(page, true, 'prefs')).toMatchObject({ hotkey: 'Ctrl+Shift+K' });
    expect(await desc(page, '唤起迷你条')).toBe('在任何软件里都能按,不用切回 Mivo。');

    await rec.click();
    await page.keyboard.press('Control+Alt+J');
    // The combination that was working stays in force.
    await expect.poll(() => desc(page, '唤起迷你条')).toBe('Ctrl+Alt+J 被别的程序占用(常见如桌面的启动器),已改用 Ctrl+Shift+K。');
    // At the next start only the built-in fallback is left.
    await reloadToSettings(page);
    await expect.poll(() => desc(page, '唤起迷你条')).toBe('Ctrl+Alt+J 被别的程序占用(常见如桌面的启动器),已改用 Alt+Space。');
    expect(errors).toEqual([]);
  });

  it('the reminders page writes the care settings, locks the care controls with the master switch, pauses and resumes', async () => {
    const { page, errors } = await open({ shell: desktop, stored: { care: { brief: true, review: false, water: true } } });
    await section(page, 'reminders');
    await row(page, '默认提前提醒').locator('.trigger').click();
    await page.getByRole('option', { name: '提前 30 分钟' }).click();
    await page.fill('[data-testid="city"]', '乌鲁木齐市天山区光明路一二三四五六七八九十');
    expect([...(await page.inputValue('[data-testid="city"]'))].length).toBe(20);
    await row(page, '喝水').locator('.trigger').click();
    await page.getByRole('option', { name: '每 3 小时' }).click();
    await expect.poll(() => desc(page, '喝水')).toBe('工作时段内每 3 小时');

    await switchOf(page, '总开关').click();
    expect(await page.locator('[data-testid="water"]').isDisabled()).toBe(true);
    expect(await page.locator('[data-testid="sit"]').isDisabled()).toBe(true);
    const dim = await page.locator('[data-testid="sit-every"]').evaluate((el) => [getComputedStyle(el).opacity, getComputedStyle(el).pointerEvents]);
    expect(dim).toEqual(['0.4', 'none']);
    // A click on the dimmed dropdown opens nothing.
    await page.locator('[data-testid="sit-every"] .trigger').click({ force: true });
    expect(await page.getByRole('listbox').count()).toBe(0);

    const pause = page.locator('[data-testid="pause"]');
    await pause.click();
    await expect.poll(() => pause.textContent()).toMatch(/^已暂停至 \d{2}:\d{2} · 恢复$/);
    await pause.click();
    await expect.poll(() => pause.textContent()).toBe('暂停 1 小时');

    await expect.poll(() => storedEntry(page, true, 'care')).toMatchObject({ defaultRemindMin: 30, waterEveryH: 3, careEnabled: false, city: '乌鲁木齐市天山区光明路一二三四五六七八九十'.slice(0, 20) });
    await reloadToSettings(page);
    await section(page, 'reminders');
    expect(await row(page, '默认提前提醒').locator('.trigger').textContent()).toContain('提前 30 分钟');
    expect(await pressed(page, '总开关')).toBe('false');
    expect(errors).toEqual([]);
  });

  it('privacy mode without the offline model asks first: declined downloads nothing, accepted downloads and turns on', async () => {
    const { page, errors } = await open({ shell: desktop });
    await section(page, 'ai');
    // Asked in the page's own row: a browser dialog would hold the page's scripts while it is open.
    const dialogs: string[] = [];
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    const question = page.locator('[data-testid="privacy-confirm"]');
    const privacy = page.locator('[data-testid="privacy"]');
    await privacy.click();
    await question.waitFor();
    expect(await question.locator('.title').textContent()).toBe('隐私模式会把对话完全放在本机处理,需要先下载离线 AI 组件(约 700 MB)。');
    expect(await question.locator('.desc').textContent()).toBe('现在下载吗?');
    await page.click('[data-testid="privacy-confirm-no"]');
    await question.waitFor({ state: 'detached' });
    expect(await privacy.getAttribute('aria-pressed')).toBe('false');
    expect(await page.evaluate(() => (window as any).__fakeShell.calls.some((c: { command: string }) => c.command === 'local_ai_install'))).toBe(false);

    await privacy.click();
    await page.click('[data-testid="privacy-confirm-yes"]');
    await page.waitForSelector('[data-testid="local-ai-download"]');
    expect(await privacy.isDisabled()).toBe(true);
    expect(await page.textContent('[data-testid="local-ai-pct"]')).toBe('…');
    expect(await desc(page, '离线模式')).toBe('下载中…');
    await page.evaluate(() => (window as any).__fakeShell.emit('mivo://local-ai-progress', { stage: 'model', percent: 42 }));
    await expect.poll(() => page.textContent('[data-testid="local-ai-pct"]')).toBe('42%');
    expect(await page.textContent('[data-testid="local-ai-download"]')).toContain('正在下载 AI 模型');
    await page.evaluate(() => (window as any).__fakeShell.finishInstall());
    await expect.poll(() => privacy.getAttribute('aria-pressed')).toBe('true');
    await expect.poll(() => desc(page, '离线模式')).toBe('已就绪 · 断网时自动接管,对话继续');
    await expect.poll(() => storedEntry(page, true, 'prefs')).toMatchObject({ privacyMode: true });

    // Off again: no question, and the word that earlier turns stay on this machine.
    await privacy.click();
    await expect.poll(() => toastTexts(page)).toContain('之后说的话会走云端;刚才那几轮仍然只在本机,不会被送出去');
    expect(await question.count()).toBe(0);
    expect(dialogs).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('clear-all needs two clicks: a click elsewhere disarms; exporting first keeps the arm, the second click clears and restarts', async () => {
    const todo = { id: 'i77', title: '交周报', priority: 'mid', done: false, activity: [] };
    const { page, errors } = await open({ shell: desktop, stored: { todos: [todo], events: [], trash: [], slots: [] } });
    await section(page, 'ai');
    const clear = page.locator('[data-testid="clear-all"]');
    await clear.click();
    await expect.poll(() => clear.textContent()).toContain('再点一次确认清除');
    expect(await page.locator('[data-testid="clear-row"] [data-testid="row-warn"]').textContent()).toContain('导出的是一个 JSON 文件');
    await page.click('.disclosure .d-head');
    await expect.poll(() => clear.textContent()).not.toContain('再点一次');
    expect(await page.locator('[data-testid="clear-export-first"]').count()).toBe(0);
    expect((await storedEntry(page, true, 'todos')) as unknown).toEqual([todo]);

    await clear.click();
    await page.click('[data-testid="clear-export-first"]');
    await expect.poll(() => page.locator('[data-testid="clear-row"] [data-testid="row-warn"]').textContent()).toMatch(/^你刚导出了/);
    // Inside the shell the file is saved by it, not offered as a download of the engine.
    expect(await page.evaluate(() => (window as any).__fakeShell.saved)).toEqual([expect.stringMatching(/^mivo-export-\d{4}-\d{2}-\d{2}\.json$/)]);
    await expect.poll(() => clear.textContent()).toContain('再点一次确认清除');
    // The confirming click empties everything and starts the page again: the first run is back.
    const reloaded = page.waitForEvent('load');
    await clear.click();
    await reloaded;
    await page.waitForSelector('[data-testid="first-run"]');
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('fakesql:todos') ?? '[]'))).toEqual([]);
    const kept = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('mivo:') || k.startsWith('mivo_')));
    // Only what the fresh page's telemetry starts again.
    expect(kept.filter((k) => !['mivo_first_open', 'mivo_anon_id', 'mivo_track_queue'].includes(k))).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('recently deleted chats: newest deletion first, 恢复 brings one back, 立即删除 removes one for good', async () => {
    const day = (d: number) => new Date(Date.now() - d * 86_400_000).toISOString();
    const sessions = [
      { id: 'c1', title: '周末安排', messages: [] },
      { id: 'c2', title: '旧的计划', messages: [], deletedAt: day(5) },
      { id: 'c3', title: '刚删的', messages: [], deletedAt: day(1) },
    ];
    const { page, errors } = await open({ shell: desktop, stored: { sessions } });
    await section(page, 'ai');
    const rows = page.locator('[data-testid="deleted-session"]');
    await expect.poll(() => rows.allTextContents()).toEqual([expect.stringContaining('刚删的'), expect.stringContaining('旧的计划')]);
    await rows.nth(1).getByRole('button', { name: '恢复' }).click();
    await expect.poll(() => rows.count()).toBe(1);
    await rows.first().locator('[data-testid="purge-session"]').click();
    await expect.poll(() => rows.count()).toBe(0);
    expect(await page.textContent('.deleted-card')).toContain('没有最近删除的对话。删除的对话会在这里保留 30 天。');
    await expect.poll(async () => ((await storedEntry(page, true, 'sessions')) as unknown as { id: string; deletedAt?: string }[]).map((x) => [x.id, !!x.deletedAt])).toEqual([
      ['c1', false],
      ['c2', false],
    ]);
    expect(errors).toEqual([]);
  });

  it('the about page shows the version, has no update channel and no feedback channel; the account page says the cloud is not configured', async () => {
    const { page, errors, logs } = await open({ shell: desktop });
    await section(page, 'about');
    await expect.poll(() => page.textContent('[data-testid="app-version"]')).toBe('0.2.0');
    await page.click('[data-testid="check-update"]');
    await expect.poll(() => toastTexts(page)).toContain('这个构建没有更新通道 —— 新版本请手动下载安装包');
    await page.click('[data-testid="feedback"]');
    await expect.poll(() => toastTexts(page)).toContain('反馈通道未开通');
    expect(logs).toContain('[about] MIVO_FEEDBACK_URL 未配置 —— 用户看到的是「反馈通道未开通」');

    await section(page, 'account');
    expect(await page.textContent('[data-page="account"]')).toContain('云端未配置');
    expect(await page.locator('[data-page="account"] .sync-card, [data-testid="quota-card"]').count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it('in a plain browser the version reads as the browser preview and the desktop-only rows are absent', async () => {
    const { page, errors } = await open();
    expect(await row(page, '开机时自动启动').count()).toBe(0);
    expect(await row(page, '唤起迷你条').count()).toBe(0);
    await section(page, 'ai');
    expect(await row(page, '隐私模式').count()).toBe(1); // only the disclosure row
    await section(page, 'about');
    await expect.poll(() => page.textContent('[data-testid="app-version"]')).toBe('dev(浏览器预览)');
    expect(errors).toEqual([]);
  });

  it.each(['light', 'dark'] as const)('on a phone the 我的 tab holds the settings, and privacy mode is the plain phone switch (%s)', async (theme) => {
    const { page, context, errors } = await openApp(app.browser, app.site.url, { noSettings: true, shell: { platform: 'android' }, width: 390, height: 800, prefs: { appearance: theme } });
    await page.click('.bottom-bar button:has-text("我的")');
    await page.waitForSelector('[data-tab="me"] [data-testid="settings-screen"]');
    expect(await row(page, '唤起迷你条').count()).toBe(0);
    await page.screenshot({ path: `${SHOTS}/settings-phone-general-${theme}.png` });
    await section(page, 'ai');
    expect(await desc(page, '隐私模式')).toBe('开启后断开云同步,日程与记忆不再上云。');
    await page.screenshot({ path: `${SHOTS}/settings-phone-ai-${theme}.png` });
    if (theme === 'light') {
      // No question and no download on a phone: the switch flips at once.
      await page.locator('[data-testid="privacy"]').click();
      await expect.poll(() => desc(page, '隐私模式')).toBe('云同步已断开;关闭后恢复。');
      await expect.poll(() => storedEntry(page, true, 'prefs')).toMatchObject({ privacyMode: true });
    }
    expect(errors).toEqual([]);
    await context.close();
  });

  it.each(['light', 'dark'] as const)('screenshots of the ai page with its download question, and in a build without the model, which offers none (%s)', async (theme) => {
    let { page, context, errors } = await openApp(app.browser, app.site.url, { shell: desktop, prefs: { appearance: theme } });
    await section(page, 'ai');
    await switchOf(page, '隐私模式').click();
    const question = page.locator('[data-testid="privacy-confirm"]');
    await question.waitFor();
    expect(await question.textContent()).toContain('现在下载吗?');
    await animationsDone(page);
    await page.screenshot({ path: `${SHOTS}/settings-ai-question-${theme}.png` });
    expect(errors).toEqual([]);
    await context.close();

    ({ page, context, errors } = await openApp(app.browser, app.site.url, { shell: { ...desktop, localDownloadable: false }, prefs: { appearance: theme } }));
    await section(page, 'ai');
    await expect.poll(() => desc(page, '离线模式')).toBe('这个构建没有带离线模型,不能下载;断网时只能按固定规则记日程和待办');
    expect(await page.locator('[data-testid="local-ai-install"]').count()).toBe(0);
    expect(await desc(page, '隐私模式')).toBe('隐私模式要用离线模型,这个构建没有带,所以开不了。');
    expect(await switchOf(page, '隐私模式').isDisabled()).toBe(true);
    await animationsDone(page);
    await page.screenshot({ path: `${SHOTS}/settings-ai-no-model-${theme}.png` });
    expect(errors).toEqual([]);
    await context.close();
  });

  // One test per page and theme, so a slow machine's screenshots never add up under one time-out.
  const pages = ['general', 'reminders', 'connect', 'ai', 'account', 'about'];
  it.each((['light', 'dark'] as const).flatMap((theme) => pages.map((key) => [key, theme] as const)))('screenshots of the %s page (%s)', async (key, theme) => {
    const { page, context, errors } = await openApp(app.browser, app.site.url, { shell: desktop, prefs: { appearance: theme } });
    await section(page, key);
    await animationsDone(page);
    await page.screenshot({ path: `${SHOTS}/settings-${key}-${theme}.png` });
    await page.locator('.page-area').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await page.screenshot({ path: `${SHOTS}/settings-${key}-${theme}-end.png` });
    expect(errors).toEqual([]);
    await context.close();
  });
});
