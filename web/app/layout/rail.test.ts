import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import LeftRail from './LeftRail.svelte';
import QuotaRing from './QuotaRing.svelte';
import RailSyncButton from './RailSyncButton.svelte';
import { RAIL_ITEMS } from './railItems';
import {
  appSource,
  connectLayoutActions,
  idleSyncView,
  localAiSource,
  quotaSource,
  resetLayoutActions,
  syncSource,
  type LayoutApp,
  type RailSync,
} from './sources';

const app: LayoutApp = { view: 'today', offline: false, privacyMode: false, syncEnabled: false, nickname: '', lastRoute: null };

beforeEach(() => {
  appSource.set(app);
  localAiSource.set({ ready: false });
});
afterEach(() => {
  cleanup();
  resetLayoutActions();
});

describe('LeftRail', () => {
  it('lists the views in order, highlights the current one and switches on click', async () => {
    render(LeftRail);
    const buttons = RAIL_ITEMS.map((i) => screen.getByTitle(i.label));
    expect(RAIL_ITEMS.map((i) => i.label)).toEqual(['今天', '专注', '目标', '习惯', '提醒', '设置']);
    expect(buttons.map((b) => b.getAttribute('aria-current'))).toEqual(['page', null, null, null, null, null]);
    const setView = vi.fn((view: string) => appSource.set({ ...app, view }));
    connectLayoutActions({ setView });
    await fireEvent.click(screen.getByTitle('习惯'));
    expect(setView).toHaveBeenCalledWith('habits');
    expect(screen.getByTitle('习惯').getAttribute('aria-current')).toBe('page');
    expect(screen.getByTitle('今天').getAttribute('aria-current')).toBeNull();
    expect(screen.getByTitle('Mivo')).toBeTruthy();
  });
});

describe('QuotaRing', () => {
  it('offers login to a signed-out user', async () => {
    quotaSource.set({ level: 'noaccount', remaining: null, percent: null });
    const openLogin = vi.fn();
    connectLayoutActions({ openLogin });
    const { container } = render(QuotaRing);
    await fireEvent.click(screen.getByRole('button', { name: '去登录' }));
    expect(openLogin).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('avatar-noaccount')).toBeTruthy();
    expect(container.querySelector('svg')).toBeNull();
    expect(container.firstElementChild?.getAttribute('title')).toBe(
      '云端对话 · 还没登录 · 登录之后才有云端额度。日程、提醒不受影响 —— 它们不需要账号。点一下去登录',
    );
  });

  it('names the local chat in the signed-out title once the local model is ready', () => {
    quotaSource.set({ level: 'noaccount', remaining: null, percent: null });
    localAiSource.set({ ready: true });
    const { container } = render(QuotaRing);
    expect(container.firstElementChild?.getAttribute('title')).toContain('日程、提醒、本机对话不受影响');
  });

  it.each([
    ['full quota', { level: 'ample', remaining: 1, percent: 100 }, '100%', 'full', false, '今日云端额度 · 充足'],
    ['half used', { level: 'half', remaining: 0.5, percent: 50 }, '50%', '', false, '今日云端额度 · 过半'],
    ['nearly out', { level: 'near', remaining: 0.2, percent: 20 }, '20%', '', true, '今日云端额度 · 快用完了'],
    ['used up', { level: 'out', remaining: 0, percent: 0 }, '0%', '', true, '今日云端额度 · 已用完'],
  ] as const)('%s', (_name, quota, text, full, warn, title) => {
    quotaSource.set({ ...quota });
    const { container } = render(QuotaRing);
    const percent = screen.getByTestId('quota-percent');
    expect(percent.textContent).toBe(text);
    expect(percent.classList.contains('full')).toBe(full === 'full');
    expect(percent.classList.contains('warn')).toBe(warn);
    const arc = container.querySelector('circle.arc')!;
    expect(arc.classList.contains('warn')).toBe(warn);
    const [dash, circumference] = arc.getAttribute('stroke-dasharray')!.split(' ').map(Number);
    // "out" draws the whole ring; otherwise the arc is the remaining share.
    expect(dash / circumference).toBeCloseTo(quota.level === 'out' ? 1 : quota.remaining, 5);
    expect(container.firstElementChild?.getAttribute('title')).toBe(title);
  });

  it.each([
    ['pro', '四个字的', '四个', 'Pro · 不限日额'],
    ['unknown', '', '你', null],
    ['unknown', '😀ab', '😀a', null],
  ] as const)('level %s with nickname "%s" shows the avatar', (level, nickname, text, title) => {
    quotaSource.set({ level, remaining: null, percent: null });
    appSource.set({ ...app, nickname });
    const { container } = render(QuotaRing);
    expect(container.querySelector('.avatar')?.textContent).toBe(text);
    expect(screen.queryByTestId('quota-percent')).toBeNull();
    expect(container.firstElementChild?.getAttribute('title')).toBe(title);
  });
});

describe('defaults before the owning stores connect', () => {
  it('sync and quota follow the account and the sync switch; a connected store takes over', async () => {
    vi.resetModules();
    const fresh = await import('./sources');
    const display = () => get(fresh.syncSource).display;
    expect([display(), get(fresh.quotaSource).level]).toEqual(['noaccount', 'noaccount']);
    fresh.accountSource.set({ authed: true });
    expect([display(), get(fresh.quotaSource).level]).toEqual(['off', 'unknown']);
    fresh.appSource.set({ ...app, syncEnabled: true });
    expect(get(fresh.syncSource)).toMatchObject({ display: 'notyet', foot: '还没同步' });
    const engine = writable(fresh.idleSyncView(true, true));
    fresh.syncSource.connect(engine);
    engine.set({ ...fresh.idleSyncView(true, true), display: 'busy' });
    fresh.accountSource.set({ authed: false });
    expect(display()).toBe('busy');
  });

  it('the rail switches views on its own', async () => {
    vi.resetModules();
    const fresh = await import('./sources');
    fresh.layoutActions.setView('goals');
    expect(get(fresh.appSource).view).toBe('goals');
  });
});

describe('RailSyncButton', () => {
  const view = (over: Partial<RailSync>): RailSync => ({ ...idleSyncView(true, true), ...over });

  it.each([
    ['busy', 'lucide-refresh-cw', true, 'busy'],
    ['error', 'lucide-cloud-exclamation-point', false, 'alert'],
    ['stale', 'lucide-cloud-exclamation-point', false, 'alert'],
    ['ok', 'lucide-cloud', false, 'ok'],
    ['connected', 'lucide-cloud', false, 'plain'],
    ['noaccount', 'lucide-cloud-off', false, 'idle'],
    ['hydrating', 'lucide-cloud-off', false, 'plain'],
  ])('display %s', (display, iconClass, spinning, tone) => {
    syncSource.set(view({ display, text: `文字 ${display}`, foot: '脚注' }));
    const { container } = render(RailSyncButton);
    const button = screen.getByTestId('rail-sync');
    expect(button.dataset.syncDisplay).toBe(display);
    expect(button.title).toBe(`文字 ${display}`);
    expect(button.getAttribute('aria-label')).toBe(`文字 ${display}`);
    const svg = container.querySelector('svg')!;
    expect(svg.classList.contains(iconClass)).toBe(true);
    expect(svg.classList.contains('spin')).toBe(spinning);
    expect(container.querySelector('.box')!.classList.contains(tone)).toBe(true);
    const foot = screen.getByTestId('rail-sync-foot');
    expect([foot.textContent, foot.classList.contains('alert')]).toEqual(['脚注', tone === 'alert']);
  });

  it.each(['noaccount', 'off', 'pending', 'unsent'])('in %s a click opens the sync settings', async (display) => {
    const calls: string[] = [];
    const syncNow = vi.fn(() => true);
    connectLayoutActions({
      setSettingsFocus: (f) => calls.push(`focus:${f}`),
      setView: (v) => calls.push(`view:${v}`),
      syncNow,
    });
    syncSource.set(view({ display, blocked: '不该出现' }));
    render(RailSyncButton);
    await fireEvent.click(screen.getByTestId('rail-sync'));
    expect(calls).toEqual(['focus:sync', 'view:settings']);
    expect(syncNow).not.toHaveBeenCalled();
  });

  it('tells why a manual sync is refused, else starts one and says so', async () => {
    const pushToast = vi.fn();
    let started = true;
    const syncNow = vi.fn(async () => started);
    connectLayoutActions({ pushToast, syncNow });
    syncSource.set(view({ display: 'offline', blocked: '现在同步不了:还没联网。' }));
    render(RailSyncButton);
    await fireEvent.click(screen.getByTestId('rail-sync'));
    expect(pushToast).toHaveBeenLastCalledWith({ text: '现在同步不了:还没联网。', icon: 'bell', ms: 3000 });
    expect(syncNow).not.toHaveBeenCalled();

    syncSource.set(view({ display: 'ok', blocked: null }));
    await fireEvent.click(screen.getByTestId('rail-sync'));
    await vi.waitFor(() => expect(pushToast).toHaveBeenLastCalledWith({ text: '正在同步…', icon: 'check', ms: 2500 }));
    expect(pushToast).toHaveBeenCalledTimes(2);

    started = false;
    await fireEvent.click(screen.getByTestId('rail-sync'));
    await Promise.resolve();
    expect(syncNow).toHaveBeenCalledTimes(2);
    expect(pushToast).toHaveBeenCalledTimes(2);
  });

  it('shows the hover card while hovered or focused', async () => {
    syncSource.set(
      view({ display: 'ok', tip: { k: '多设备同步', v: '已同步 · 刚刚', d: '传输与存储都加密,密钥由我们保管。', cta: '点这枚图标立刻同步' } }),
    );
    render(RailSyncButton);
    const button = screen.getByTestId('rail-sync');
    expect(screen.queryByTestId('rail-sync-tip')).toBeNull();
    await fireEvent.mouseEnter(button);
    const tip = screen.getByRole('tooltip');
    expect(tip.dataset.testid).toBe('rail-sync-tip');
    expect([...tip.children].map((c) => c.textContent)).toEqual([
      '多设备同步',
      '已同步 · 刚刚',
      '传输与存储都加密,密钥由我们保管。',
      '点这枚图标立刻同步',
    ]);
    await fireEvent.mouseLeave(button);
    expect(screen.queryByTestId('rail-sync-tip')).toBeNull();

    syncSource.set(view({ display: 'off', tip: { k: '多设备同步', v: '还没开', d: '说明', cta: '去打开' } }));
    await fireEvent.focus(button);
    expect(screen.getByTestId('rail-sync-tip').lastElementChild?.textContent).toBe('去打开 →');
    await fireEvent.blur(button);
    expect(screen.queryByTestId('rail-sync-tip')).toBeNull();
  });
});
