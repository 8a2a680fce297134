// @vitest-environment node
// The account store over the fake cloud: code requests and their countdown, login, account refresh.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFake, type Client } from '../../tools/fake-cloud/harness';
import type { FakeCloud } from '../../tools/fake-cloud/server.mjs';
import type { Quota } from '../shell/prefs/quota';
import type { ToastOptions } from '../shell/toast/toastStore';
import { createAuthStore, ME_FAILED, SESSION_EXPIRED, TOKENS_NOT_REMOVED } from './authStore';
import { createCloudClient, type TokenAccess } from './cloudClient';

let fake: FakeCloud;
let control: Client;
beforeAll(async () => ({ fake, client: control } = await startFake()));
afterAll(() => fake.close());
beforeEach(() => control.control('reset', {}));

function setup(base = fake.base) {
  const items: Record<string, string | undefined> = {};
  const tokens: TokenAccess = {
    read: (n) => items[n] ?? null,
    write: async (n, v) => void (items[n] = v),
    remove: async (n) => void delete items[n],
  };
  const toasts: ToastOptions[] = [];
  const quotas: Quota[] = [];
  const prefs: object[] = [];
  let tick: (() => void) | null = null;
  const store = createAuthStore({
    client: createCloudClient({ base, tokens }),
    app: { setQuota: (q) => quotas.push(q), setPrefs: async (c) => void prefs.push(c) },
    toast: (o) => toasts.push(o),
    now: () => 1_800_000_000_000,
    setInterval: (fn) => ((tick = fn), 1),
    clearInterval: () => (tick = null),
  });
  const ticks = (n: number) => {
    for (let i = 0; i < n; i++) tick?.();
  };
  return { store, items, toasts, quotas, prefs, ticks, running: () => tick !== null };
}

async function signIn(s: ReturnType<typeof setup>, identity = 'li.lei@example.com') {
  await s.store.sendCode(identity);
  await s.store.login(identity, s.store.get().devCodeHint);
  await refreshEnded(s);
}

/** The account refresh a login or a retry starts has answered (it is "syncing" until then). */
async function refreshEnded(s: ReturnType<typeof setup>) {
  await vi.waitFor(() => expect(s.store.get().meState).not.toBe('syncing'), { timeout: 10_000 });
}

describe('account store', () => {
  it('with no cloud configured is disabled and loads no methods', async () => {
    const s = setup('');
    expect(s.store.get()).toMatchObject({ enabled: false, authed: false });
    await s.store.loadMethods();
    expect(s.store.get().methodsState).toBe('idle');
  });

  it('loads the methods, and keeps the previous ones when a later check fails', async () => {
    const s = setup();
    await s.store.loadMethods();
    expect(s.store.get()).toMatchObject({ methodsState: 'ok', anyAvailable: true, methodsCheckedAt: 1_800_000_000_000 });
    const methods = s.store.get().methods;
    await control.control('faults', { path: '/v1/auth/methods', status: 503, times: 1 });
    await s.store.loadMethods();
    expect(s.store.get()).toMatchObject({ methodsState: 'failed', methods });
  });

  it('counts a cool-down down from the seconds the service gives and restarts at 60 after a new code', async () => {
    const s = setup();
    await control.control('faults', { path: '/v1/auth/code', status: 429, body: { code: 'SMS_COOLDOWN', coolSeconds: 42 }, times: 1 });
    await s.store.sendCode('li.lei@example.com');
    expect(s.store.get()).toMatchObject({ countdown: 42, errorCode: 'SMS_COOLDOWN', error: '请求失败', busy: false });
    s.ticks(41);
    expect(s.store.get().countdown).toBe(1);
    await s.store.sendCode('li.lei@example.com');
    expect(s.store.get()).toMatchObject({ countdown: 60, error: '', errorCode: '' });
    expect(s.store.get().devCodeHint).toMatch(/^\d{6}$/);
    expect(s.store.get().codeTtlMinutes).toBe(10);
    s.ticks(60);
    expect(s.store.get().countdown).toBe(0);
    expect(s.running()).toBe(false);
  });

  it('signs in: account fields, both preferences, and the quota from the account refresh', async () => {
    const s = setup();
    await control.control('account', { identity: 'li.lei@example.com', plan: 'pro', dailyLimit: 500, dailyUsed: 7 });
    await signIn(s);
    expect(s.store.get()).toMatchObject({ authed: true, showLogin: false, identityMasked: 'l***@example.com', plan: 'pro', devCodeHint: '', meState: 'ok' });
    expect(s.prefs).toEqual([{ everEntered: true, everLoggedIn: true }]);
    expect(s.quotas.at(-1)).toMatchObject({ used: 7, limit: 500, plan: 'pro' });
    expect(s.items.mivo_token).toBeTruthy();
  });

  it('shows the login error and keeps the user signed out', async () => {
    const s = setup();
    await s.store.sendCode('li.lei@example.com');
    await s.store.login('li.lei@example.com', '000000');
    expect(s.store.get()).toMatchObject({ authed: false, errorCode: 'CODE_INVALID', busy: false });
    expect(s.store.get().error).not.toBe('');
  });

  it('keeps the user signed in when the account refresh fails, with a retry toast', async () => {
    const s = setup();
    await signIn(s);
    await control.control('faults', { path: '/v1/me', status: 500, times: 1 });
    await s.store.syncMe();
    expect(s.store.get()).toMatchObject({ authed: true, meState: 'failed', meBannerDismissed: false });
    const toast = s.toasts.at(-1)!;
    expect(toast).toMatchObject({ text: ME_FAILED, icon: 'bell', actionLabel: '重试' });
    await toast.onAction!();
    await refreshEnded(s);
    expect(s.store.get().meState).toBe('ok');
  });

  it('signs out when the sign-in has expired, but not right after a login', async () => {
    const s = setup();
    await signIn(s);
    await control.control('tokens', { access: true, refresh: true });
    await s.store.syncMe(true);
    expect(s.store.get()).toMatchObject({ authed: true, meState: 'failed' });

    await s.store.syncMe();
    expect(s.store.get()).toMatchObject({ authed: false, meState: 'idle', plan: 'free', identityMasked: '' });
    expect(s.toasts.at(-1)).toMatchObject({ text: SESSION_EXPIRED, icon: 'bell' });
    expect(s.quotas.at(-1)).toEqual({ used: 0, limit: null, plan: 'free' });
    expect(s.items).toEqual({});
  });

  it.each([
    ['503', { status: 503, body: { code: 'UNAVAILABLE' } }],
    ['a cut connection', { cut: true }],
    ['a garbled 200', { status: 200, body: '{"accessTok' }],
  ])('stays signed in, with both tokens and the retry toast, when the token refresh meets %s', async (_what, fault) => {
    const s = setup();
    await signIn(s);
    await control.control('tokens', { access: true });
    await control.control('faults', { path: '/v1/auth/refresh', times: 1, ...fault });
    const tokens = { ...s.items };
    await s.store.syncMe();
    expect(s.store.get()).toMatchObject({ authed: true, meState: 'failed' });
    expect(s.items).toEqual(tokens);
    expect(s.toasts.at(-1)).toMatchObject({ text: ME_FAILED, actionLabel: '重试' });
    await s.toasts.at(-1)!.onAction!();
    await refreshEnded(s);
    expect(s.store.get()).toMatchObject({ authed: true, meState: 'ok' });
  });

  it.each([
    ['an expired refresh token (401)', () => control.control('tokens', { access: true, refresh: true })],
    ['a refresh token the service calls invalid', () => control.control('faults', { path: '/v1/auth/refresh', status: 401, body: { code: 'UNAUTHENTICATED' } })],
  ])('signs out when the refresh is refused: %s', async (_what, arrange) => {
    const s = setup();
    await signIn(s);
    await control.control('tokens', { access: true });
    await arrange();
    await s.store.syncMe();
    expect(s.store.get().authed).toBe(false);
    expect(s.items).toEqual({});
    expect(s.toasts.at(-1)).toMatchObject({ text: SESSION_EXPIRED });
  });

  it('a sign-out whose token removal the protected store refused says so', async () => {
    const s = setup();
    const store = createAuthStore({
      client: createCloudClient({ base: fake.base, tokens: { read: () => 'a.b.c', write: async () => {}, remove: async () => Promise.reject(new Error('钥匙串锁着')) } }),
      app: { setQuota: () => {}, setPrefs: async () => {} },
      toast: (o) => s.toasts.push(o),
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await store.logout();
    expect(store.get().authed).toBe(false);
    expect(s.toasts.at(-1)).toMatchObject({ text: TOKENS_NOT_REMOVED, icon: 'bell' });
  });
});
