import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppStore } from '../../shell/prefs/appStore';
import SettingsScreen from './SettingsScreen.svelte';
import { announceUpdate, LATEST_TEXT, legalUrl, NO_CHANNEL_TEXT, openFeedback, PERF_LEAD, UPDATE_FAILED_TEXT, updateTexts } from './about';
import { devVerboseDesc } from './general';
import { backgroundDisclosure, usedDisclosure, CLEAR_ARM_MS, createClearArm, flipPrivacy, privacyConfirmText, privacyDesc, provenance, quotaCard, type PrivacyFlowDeps } from './aiPage';
import { hotkeyDesc, recordKey, tryTitle, type KeyPress } from './hotkey';
import { shownFacts, worryDays } from './memoryView';
import { cutTo, pauseButton, withCurrent, REMIND_LEAD_CHOICES } from './sections';
import { NothingSavedError } from '../export/exportAll';

const press = (key: string, mods: Partial<Omit<KeyPress, 'key'>> = {}): KeyPress => ({ key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });

describe('recording a combination', () => {
  it.each([
    ['Ctrl+Shift+K', press('k', { ctrlKey: true, shiftKey: true })],
    ['Ctrl+Shift+K', press('K', { ctrlKey: true, shiftKey: true })],
    ['Alt+Space', press(' ', { altKey: true })],
    ['Ctrl+Alt+Shift+Super+F5', press('F5', { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true })],
    ['Super+ArrowUp', press('ArrowUp', { metaKey: true })],
    ['Ctrl+Enter', press('Enter', { ctrlKey: true })],
    ['Ctrl+Z', press('z', { ctrlKey: true })],
    ['Alt+1', press('1', { altKey: true })],
  ])('saves %s', (combo, e) => {
    expect(recordKey(e)).toEqual({ kind: 'save', combo });
  });

  it.each([
    ['a key without a modifier', press('k')],
    ['a key with Shift only', press('K', { shiftKey: true })],
    ['Shift with a function key', press('F5', { shiftKey: true })],
    ['Space alone', press(' ')],
    ['a modifier alone', press('Control', { ctrlKey: true })],
    ['Shift alone', press('Shift', { shiftKey: true })],
    ['the logo key alone', press('Meta', { metaKey: true })],
    ['Alt held with AltGraph', press('AltGraph', { altKey: true })],
  ])('ignores %s and keeps recording', (_, e) => {
    expect(recordKey(e)).toEqual({ kind: 'ignore' });
  });

  it('Escape cancels, even with a modifier held', () => {
    expect(recordKey(press('Escape'))).toEqual({ kind: 'cancel' });
    expect(recordKey(press('Escape', { ctrlKey: true }))).toEqual({ kind: 'cancel' });
  });
});

describe('the hot-key texts', () => {
  it('names a taken combination and the one in force, else the plain text', () => {
    expect(hotkeyDesc('Ctrl+Shift+K', 'Alt+Space')).toBe('Ctrl+Shift+K 被别的程序占用(常见如桌面的启动器),已改用 Alt+Space。');
    expect(hotkeyDesc('Ctrl+Shift+K', 'Ctrl+Shift+K')).toBe('在任何软件里都能按,不用切回 Mivo。');
    expect(hotkeyDesc('Ctrl+Shift+K', '')).toBe('Ctrl+Shift+K 被别的程序占用(常见如桌面的启动器),现在没有可用的快捷键;托盘左键也能打开迷你条。');
  });

  it('spaces only the first "+" of the try-out title', () => {
    expect(tryTitle('Alt+Space')).toBe('按一下 Alt + Space 试试');
    expect(tryTitle('Ctrl+Shift+K')).toBe('按一下 Ctrl + Shift+K 试试');
  });
});

describe('settings helpers', () => {
  it('cuts by characters, not by UTF-16 units', () => {
    expect(cutTo('一二三四五六七八九十甲乙丙', 12)).toBe('一二三四五六七八九十甲乙');
    expect(cutTo('😀'.repeat(13), 12)).toBe('😀'.repeat(12));
    expect(cutTo('短', 12)).toBe('短');
  });

  it('keeps a stored lead that is not among the choices visible', () => {
    expect(withCurrent(REMIND_LEAD_CHOICES, 15, (n) => `提前 ${n} 分钟`)).toBe(REMIND_LEAD_CHOICES);
    expect(withCurrent(REMIND_LEAD_CHOICES, 20, (n) => `提前 ${n} 分钟`).at(-1)).toEqual({ v: '20', label: '提前 20 分钟' });
  });

  it('shows the pause end while paused and the one-hour pause otherwise', () => {
    const now = new Date(2026, 2, 10, 9, 0).getTime();
    expect(pauseButton(now + 3_600_000, now)).toEqual({ paused: true, label: '已暂停至 10:00 · 恢复' });
    expect(pauseButton(now - 1, now)).toEqual({ paused: false, label: '暂停 1 小时' });
    expect(pauseButton(0, now).paused).toBe(false);
  });
});

describe('privacy mode on the desktop', () => {
  function deps(p: Partial<PrivacyFlowDeps> = {}) {
    const log: string[] = [];
    const d: PrivacyFlowDeps = {
      privacyOn: false,
      localReady: false,
      downloadable: true,
      sizeText: '约 700 MB',
      confirm: async (t) => (log.push('confirm:' + t), true),
      install: async () => (log.push('install'), true),
      resetAssistant: () => log.push('reset'),
      setPrivacy: (on) => log.push('privacy:' + on),
      toast: (o) => log.push('toast:' + o.text + ':' + o.ttl),
      ...p,
    };
    return { d, log };
  }

  it('without the offline model asks first; declining downloads nothing and leaves it off', async () => {
    const { d, log } = deps({ confirm: async (t) => (log.push('confirm:' + t), false) });
    expect(await flipPrivacy(d)).toBe(false);
    expect(log).toEqual(['confirm:' + privacyConfirmText('约 700 MB')]);
    expect(privacyConfirmText('约 700 MB')).toBe('隐私模式会把对话完全放在本机处理,需要先下载离线 AI 组件(约 700 MB)。\n现在下载吗?');
  });

  it('accepted: installs, rebuilds the assistant, then turns on; a failed install leaves it off', async () => {
    const ok = deps();
    expect(await flipPrivacy(ok.d)).toBe(true);
    expect(ok.log.slice(1)).toEqual(['install', 'reset', 'privacy:true']);
    const failed = deps({ install: async () => false });
    expect(await flipPrivacy(failed.d)).toBe(false);
    expect(failed.log.filter((l) => l.startsWith('privacy') || l === 'reset')).toEqual([]);
  });

  it('in a build with no model to download asks nothing and stays off', async () => {
    const none = deps({ downloadable: false });
    expect(await flipPrivacy(none.d)).toBe(false);
    expect(none.log).toEqual([]);
  });

  it('with the model ready turns on at once; turning off says earlier turns stay local', async () => {
    const ready = deps({ localReady: true });
    await flipPrivacy(ready.d);
    expect(ready.log).toEqual(['privacy:true']);
    const off = deps({ privacyOn: true });
    await flipPrivacy(off.d);
    expect(off.log).toEqual(['privacy:false', 'toast:之后说的话会走云端;刚才那几轮仍然只在本机,不会被送出去:7000']);
  });

  it('describes the switch by readiness, with the sync warning only while sync is on', () => {
    expect(privacyDesc(true, false, '约 700 MB', '⚠W')).toBe('开启后强制本地处理,这一轮说的话不出机、不自动抽取记忆。');
    expect(privacyDesc(false, true, '约 700 MB', '⚠W')).toBe('开启需先下载离线 AI 组件(约 700 MB)⚠W');
    expect(privacyDesc(false, false, '约 700 MB', '⚠W', false)).toBe('隐私模式要用离线模型,这个构建没有带,所以开不了。');
  });
});

describe('the disclosure of what happens without the user', () => {
  it.each([
    ['no cloud, no update address', '', true, false, /没有配置云端地址,使用情况一条也不发出去/, /没有配置更新地址,不会去检查更新/],
    ['cloud and update address', 'https://api.example', true, true, /随机安装编号/, /每次启动会向更新服务器发一次请求/],
    ['a phone: no updater', 'https://api.example', false, true, /随机安装编号/, null],
  ])('%s', (_, cloudBase, updater, updateChannel, usage, update) => {
    const d = backgroundDisclosure({ cloudBase, updater, updateChannel });
    expect(d.usage).toMatch(usage);
    if (update) expect(d.update).toMatch(update);
    else expect(d.update).toBeNull();
  });
});

describe('the clear-all arm', () => {
  it('lapses after two minutes; renewing starts a full new term; renewing while disarmed does nothing', () => {
    vi.useFakeTimers();
    try {
      const seen: boolean[] = [];
      const arm = createClearArm((on) => seen.push(on));
      arm.renew();
      expect(arm.armed).toBe(false);
      arm.arm();
      vi.advanceTimersByTime(CLEAR_ARM_MS - 1000);
      arm.renew();
      vi.advanceTimersByTime(CLEAR_ARM_MS - 1000);
      expect(arm.armed).toBe(true);
      vi.advanceTimersByTime(1000);
      expect(arm.armed).toBe(false);
      expect(seen).toEqual([true, false]);
      arm.arm();
      arm.disarm();
      vi.advanceTimersByTime(CLEAR_ARM_MS * 2);
      expect(seen).toEqual([true, false, true, false]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('remembered facts', () => {
  const now = new Date(2026, 2, 20, 12, 0).getTime();
  const daysAgo = (n: number) => new Date(now - n * 86_400_000).toISOString();

  it('a worry of 31 days is neither listed nor counted; one of 10 days fades in 20', () => {
    const facts = [
      { id: 'm1', text: '担心体检', createdAt: daysAgo(31), category: 'worry' },
      { id: 'm2', text: '最近压力大', createdAt: daysAgo(10), category: 'worry' },
      { id: 'm3', text: '女儿叫朵朵', createdAt: daysAgo(40) },
    ];
    const shown = shownFacts(facts, now);
    expect(shown.map((f) => [f.id, f.group])).toEqual([
      ['m2', 'worry'],
      ['m3', 'people'],
    ]);
    expect(worryDays(facts[1], now)).toBe(20);
    expect(worryDays(facts[2], now)).toBeUndefined();
  });

  it.each([
    ['observed', { source: { at: daysAgo(2), kind: 'observed' } }, ['我观察到的']],
    ['a source without kind', { source: { at: daysAgo(2) } }, ['早期记下的,当时没记来源']],
    ['a known session', { source: { at: new Date(2026, 2, 18, 9).toISOString(), kind: 'chat', sessionId: 's1' } }, ['来自 3月18日「周末安排」']],
    ['an unknown session, made today', { source: { at: daysAgo(0), kind: 'chat', sessionId: 'gone' }, createdAt: new Date(now - 3_600_000).toISOString() }, ['刚刚记下']],
    ['a manual fact of an earlier day', { source: { at: daysAgo(5), kind: 'manual' }, createdAt: new Date(2026, 2, 15, 10).toISOString() }, ['3月15日 记下']],
    ['no source at all', {}, ['· 早期记下的,当时没记来源']],
  ])('provenance of %s', (_, extra, texts) => {
    const fact = { id: 'm', text: 't', createdAt: daysAgo(3), ...extra };
    const title = (id: string) => (id === 's1' ? '周末安排' : null);
    expect(provenance(fact, now, title).map((p) => p.text)).toEqual(texts);
  });

  it('adds the fading days of a worry after its source, and marks observed facts', () => {
    const fact = { id: 'm', text: 't', createdAt: daysAgo(10), category: 'worry', source: { at: daysAgo(10), kind: 'observed' } };
    expect(provenance(fact, now, () => null, 20)).toEqual([{ text: '我观察到的', observed: true }, { text: '· 20 天后淡出' }]);
  });
});

describe('the quota card', () => {
  it.each([
    ['ample', 0.9, { word: '充足', warn: false, usedPct: 10.000000000000009 }],
    ['half', 0.4, { word: '过半', warn: false, usedPct: 60 }],
    ['near', 0.1, { word: '快用完了', warn: true, usedPct: 90 }],
    ['out', 0, { word: '已用完', warn: true, usedPct: 100 }],
    ['out', -0.5, { word: '已用完', warn: true, usedPct: 100 }],
  ] as const)('%s at %s remaining', (level, share, card) => {
    const got = quotaCard(level, share)!;
    expect(got.word).toBe(card.word);
    expect(got.warn).toBe(card.warn);
    expect(got.usedPct).toBeCloseTo(card.usedPct, 6);
  });

  it.each(['pro', 'unknown', 'noaccount'] as const)('none for %s', (level) => {
    expect(quotaCard(level, 1)).toBeNull();
  });
});

describe('about page actions', () => {
  it('announces each update answer; an update applies on its action and a failed apply says so', async () => {
    const toasts: Array<{ text: string; ttl?: number; actionLabel?: string; onAction?: () => void }> = [];
    announceUpdate('unavailable', (o) => toasts.push(o));
    announceUpdate('latest', (o) => toasts.push(o));
    const apply = vi.fn(async () => Promise.reject(new Error('bad signature')));
    announceUpdate({ version: '0.3.0', apply }, (o) => toasts.push(o));
    expect(toasts.map((t) => t.text)).toEqual([NO_CHANNEL_TEXT, LATEST_TEXT, '有新版本 0.3.0']);
    expect([toasts[2].ttl, toasts[2].actionLabel]).toEqual([30_000, '立即更新']);
    toasts[2].onAction!();
    await vi.waitFor(() => expect(toasts.at(-1)!.text).toBe(UPDATE_FAILED_TEXT));
    expect(apply).toHaveBeenCalledOnce();
    expect(toasts.at(-1)!.ttl).toBe(15_000);
  });

  it('without a feedback address logs why and tells the user the channel is closed', () => {
    const log: string[] = [];
    const toast: string[] = [];
    const open = vi.fn(async () => {});
    openFeedback({ url: '', open, log: (l) => log.push(l), toast: (o) => toast.push(o.text) });
    expect(log).toEqual(['[about] MIVO_FEEDBACK_URL 未配置 —— 用户看到的是「反馈通道未开通」']);
    expect(toast).toEqual(['反馈通道未开通']);
    expect(open).not.toHaveBeenCalled();
    openFeedback({ url: 'https://example.test/f', open, log: (l) => log.push(l), toast: (o) => toast.push(o.text) });
    expect(open).toHaveBeenCalledWith('https://example.test/f');
  });

  it.each([
    ['a build with an update address', { updateChannel: true, updater: true }, /^启动时自动静默检查/, '内测'],
    ['a build without one', { updateChannel: false, updater: true }, /不会自动检查更新/, '未开通'],
    ['a system without the updater', { updateChannel: true, updater: false }, /不会自动检查更新/, '未开通'],
  ])('says what %s does about updates', (_, build, check, badge) => {
    const t = updateTexts(build);
    expect(t.checkDesc).toMatch(check);
    expect(t.channelBadge).toBe(badge);
    // Only a build that checks may claim to.
    if (badge === '未开通') expect(t.checkDesc + t.channelDesc).not.toMatch(/自动静默检查|有新版本会提示|内测通道/);
  });

  it('user texts about updates and response times are Chinese words, no developer terms', () => {
    const texts = [NO_CHANNEL_TEXT, PERF_LEAD, ...Object.values(updateTexts({ updateChannel: false, updater: true })), ...Object.values(updateTexts({ updateChannel: true, updater: true }))];
    for (const text of texts) expect(text, text).not.toMatch(/[A-Za-z]{2,}|P50|P90|\bms\b/);
    expect(NO_CHANNEL_TEXT).toBe('这个构建没有更新通道 —— 新版本请手动下载安装包');
  });

  it('puts the legal pages on the legal host, and nowhere without one', () => {
    expect(legalUrl('https://update.example.test/', 'terms')).toBe('https://update.example.test/legal/terms.html');
    expect(legalUrl('https://update.example.test', 'privacy')).toBe('https://update.example.test/legal/privacy.html');
    expect(legalUrl('', 'terms')).toBeNull();
  });
});

describe('the general page', () => {
  it.each([
    [false, /^现在关着/],
    [true, /^现在开着/],
  ])('the tool-details row describes the switch as it stands (on: %s)', (on, lead) => {
    expect(devVerboseDesc(on)).toMatch(lead);
    expect(devVerboseDesc(on)).not.toContain('默认开着');
  });

  it('the row under the switch changes with it', async () => {
    await AppStore.hydratePrefs();
    await AppStore.setPrefs({ devVerbose: false });
    render(SettingsScreen);
    const row = () => screen.getByTestId('devVerbose').closest('.row')?.textContent ?? '';
    expect(row()).toContain('现在关着');
    await fireEvent.click(screen.getByTestId('devVerbose'));
    await vi.waitFor(() => expect(row()).toContain('现在开着'));
    cleanup();
    await AppStore.setPrefs({ devVerbose: false });
  });
});

describe('the settings screen', () => {
  // jsdom lays nothing out: picking a section scrolls a page area that cannot scroll here.
  Element.prototype.scrollTo ??= () => {};
  afterEach(() => {
    cleanup();
    AppStore.setSettingsFocus(null);
  });
  const page = () => screen.getByTestId('settings-screen').querySelector('.page')?.getAttribute('data-page');

  it('opens on 通用, and on 账号与订阅 when the rail\'s sync button sent the user', () => {
    render(SettingsScreen);
    expect(page()).toBe('general');
    cleanup();
    AppStore.setSettingsFocus('sync');
    render(SettingsScreen);
    expect(page()).toBe('account');
    expect(screen.getByRole('button', { name: '账号与订阅' }).getAttribute('aria-current')).toBe('page');
  });

  it('moves to 账号与订阅 whenever the sync button points here again while it is open', async () => {
    render(SettingsScreen);
    await fireEvent.click(screen.getByRole('button', { name: '提醒' }));
    expect(page()).toBe('reminders');
    AppStore.setSettingsFocus('sync');
    await tick();
    expect(page()).toBe('account');
  });
});

describe('the data card', () => {
  afterEach(cleanup);

  it('in a build without a cloud address, 你的数据怎么走 and the clear-all row describe only what this build does', async () => {
    const { CLOUD_BASE } = await import('../../shell/build');
    expect(CLOUD_BASE).toBe('');
    const AiPrivacySettings = (await import('./AiPrivacySettings.svelte')).default;
    const { container } = render(AiPrivacySettings);
    const text = container.textContent ?? '';
    for (const absent of ['云端对话', '登录令牌', '邮箱', '云端没有你的备份', '和云端 Mivo 对话时']) expect(text).not.toContain(absent);
    expect(text).toContain('这个版本没有配置云端地址,不登录也不同步,对话只走本机模型,这些内容不出这台电脑。');
    expect(text).toContain('⚠ 这些内容只在这台电脑上,清除之后找不回来 —— 想留着就先导出一份。');
    expect(text).toContain('天气');
  });

  it.each([
    [{ cloudBase: '', localReady: true }, ['天气'], false],
    [{ cloudBase: 'https://cloud.example/', localReady: false }, ['邮箱', '登录令牌', '云端对话', '天气'], false],
    [{ cloudBase: 'https://cloud.example/', localReady: true }, ['邮箱', '登录令牌', '云端对话', '天气'], true],
  ])('the used-on-demand rows for %o', (build, titles, localNote) => {
    const rows = usedDisclosure(build);
    expect(rows.rest.map((r) => r.title)).toEqual(titles);
    expect(rows.data.includes('和云端 Mivo 对话时')).toBe(build.cloudBase !== '');
    expect(rows.rest.some((r) => r.desc.endsWith('切到本机模型时,这一条走本机,不发服务器。'))).toBe(localNote);
  });

  it.each([
    ['a failed read', new Error('读不了库'), '导出没成功(读不了库) —— 先别清除,再试一次'],
    [
      'no file saved in a read-only folder, each reason once',
      new NothingSavedError([
        { kind: 'json', label: '数据(JSON)', reason: '写文件失败: /home/u/下载: Permission denied' },
        { kind: 'ics', label: '日程(ICS)', reason: '写文件失败: /home/u/下载: Permission denied' },
      ]),
      '导出没成功(写文件失败: /home/u/下载: Permission denied) —— 先别清除,再试一次',
    ],
    [
      '~/Downloads a plain file',
      new NothingSavedError([{ kind: 'json', label: '数据(JSON)', reason: '建下载目录失败: /home/u/Downloads 是个文件,不是文件夹' }]),
      '导出没成功(建下载目录失败: /home/u/Downloads 是个文件,不是文件夹) —— 先别清除,再试一次',
    ],
  ])('an export that fails from 导出我的数据 says why in a toast: %s', async (_, error, text) => {
    const { registerSettingsPorts } = await import('./ports');
    const { get } = await import('svelte/store');
    const { toasts } = await import('../../shell/toast/toastStore');
    const AiPrivacySettings = (await import('./AiPrivacySettings.svelte')).default;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    registerSettingsPorts({ data: { exportAll: () => Promise.reject(error), clearAllData: async () => {} } });
    render(AiPrivacySettings);
    await fireEvent.click(screen.getByRole('button', { name: /^导出$/ }));
    await vi.waitFor(() => expect(get(toasts).at(-1)?.text).toBe(text));
    registerSettingsPorts({ data: null });
  });

  it('an export that saved only some of its files names those and the missing one with its reason', async () => {
    const { registerSettingsPorts } = await import('./ports');
    const { get } = await import('svelte/store');
    const { toasts } = await import('../../shell/toast/toastStore');
    const AiPrivacySettings = (await import('./AiPrivacySettings.svelte')).default;
    const outcome = {
      artifacts: [{ kind: 'json', label: '数据(JSON)', bytes: 10 }],
      unsaved: [{ label: '日程(ICS)', reason: '写文件失败: No space left on device' }],
      failed: [],
      trimmed: 0,
    };
    registerSettingsPorts({ data: { exportAll: async () => outcome, clearAllData: async () => {} } });
    render(AiPrivacySettings);
    await fireEvent.click(screen.getByRole('button', { name: /^导出$/ }));
    await vi.waitFor(() =>
      expect(get(toasts).at(-1)?.text).toBe('只存下了数据(JSON);日程(ICS)没能存下来(写文件失败: No space left on device) —— 再导一次试试'),
    );
    registerSettingsPorts({ data: null });
  });
});
