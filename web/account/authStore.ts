// The account store of one window: login methods, the code request with its resend countdown,
// login, logout, and the account refresh that feeds today's quota to the app store.
import { get, writable, type Readable } from 'svelte/store';
import { AppStore } from '../shell/prefs/appStore';
import type { Quota } from '../shell/prefs/quota';
import { push, type ToastOptions } from '../shell/toast/toastStore';
import { cloudClient, CloudError, type CloudClient, type LoginMethod } from './cloudClient';

export type MeState = 'idle' | 'syncing' | 'ok' | 'failed';
export type MethodsState = 'idle' | 'loading' | 'ok' | 'failed';

export interface AuthState {
  enabled: boolean;
  authed: boolean;
  meState: MeState;
  meBannerDismissed: boolean;
  methods: LoginMethod[] | null;
  anyAvailable: boolean | null;
  methodsState: MethodsState;
  methodsCheckedAt: number | null;
  showLogin: boolean;
  phoneMasked: string;
  identityMasked: string;
  plan: 'free' | 'pro';
  devCodeHint: string;
  codeTtlMinutes: number | null;
  countdown: number;
  busy: boolean;
  error: string;
  errorCode: string;
}

export const CODE_COUNTDOWN_S = 60;
export const SEND_FAILED = '发送失败';
export const SESSION_EXPIRED = '登录已过期,重新登录后可继续云端对话';
export const TOKENS_NOT_REMOVED = '已退出登录,但登录令牌没能从系统钥匙串删掉 —— 下次启动时会再删一次';
export const ME_FAILED = '账号信息没取到 —— 你已经登录了,日程和提醒照常。额度和订阅暂时看不到。';

/** What the store needs of the app store. */
export interface AuthAppPort {
  setQuota(quota: Quota): void;
  setPrefs(change: { everEntered?: boolean; everLoggedIn?: boolean }): Promise<void>;
}

export interface AuthStoreDeps {
  client: CloudClient;
  app: AuthAppPort;
  toast: (o: ToastOptions) => void;
  now: () => number;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (id: unknown) => void;
}

function initialState(client: CloudClient): AuthState {
  return {
    enabled: client.enabled,
    authed: client.enabled && !!client.getToken(),
    meState: 'idle',
    meBannerDismissed: false,
    methods: null,
    anyAvailable: null,
    methodsState: 'idle',
    methodsCheckedAt: null,
    showLogin: false,
    phoneMasked: '',
    identityMasked: '',
    plan: 'free',
    devCodeHint: '',
    codeTtlMinutes: null,
    countdown: 0,
    busy: false,
    error: '',
    errorCode: '',
  };
}

const messageOf = (e: unknown): string => (e instanceof Error ? e.message : typeof e === 'string' ? e : '');
const codeOf = (e: unknown): string => (e instanceof CloudError && e.code ? e.code : '');

export type AuthStore = ReturnType<typeof createAuthStore>;

export function createAuthStore(overrides: Partial<AuthStoreDeps> = {}) {
  const deps: AuthStoreDeps = {
    client: cloudClient,
    app: { setQuota: (q) => AppStore.setQuota(q), setPrefs: (c) => AppStore.setPrefs(c) },
    toast: push,
    now: () => Date.now(),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (id) => clearInterval(id as ReturnType<typeof setInterval>),
    ...overrides,
  };
  const { client } = deps;
  const state = writable<AuthState>(initialState(client));
  const patch = (p: Partial<AuthState>) => state.update((s) => ({ ...s, ...p }));
  const read = () => get(state);

  let ticker: unknown = null;
  function startCountdown(seconds: number): void {
    if (ticker !== null) deps.clearInterval(ticker);
    patch({ countdown: seconds });
    ticker = deps.setInterval(() => {
      const left = read().countdown;
      if (left <= 1) {
        patch({ countdown: 0 });
        if (ticker !== null) deps.clearInterval(ticker);
        ticker = null;
      } else {
        patch({ countdown: left - 1 });
      }
    }, 1000);
  }

  async function loadMethods(): Promise<void> {
    if (!client.enabled) return;
    patch({ methodsState: 'loading' });
    try {
      const answer = await client.methods();
      patch({ methods: answer.methods, anyAvailable: answer.anyAvailable, methodsState: 'ok', methodsCheckedAt: deps.now() });
    } catch {
      patch({ methodsState: 'failed', methodsCheckedAt: deps.now() });
    }
  }

  async function sendCode(identity: string): Promise<void> {
    patch({ busy: true, error: '', errorCode: '' });
    try {
      const answer = await client.requestCode(identity);
      patch({ devCodeHint: answer.devCode ?? '', codeTtlMinutes: answer.ttlMinutes ?? null });
      startCountdown(CODE_COUNTDOWN_S);
    } catch (e) {
      patch({ error: messageOf(e) || SEND_FAILED, errorCode: codeOf(e) });
      if (e instanceof CloudError && e.code === 'SMS_COOLDOWN' && typeof e.coolSeconds === 'number') startCountdown(e.coolSeconds);
    } finally {
      patch({ busy: false });
    }
  }

  async function login(identity: string, code: string): Promise<void> {
    patch({ busy: true, error: '', errorCode: '' });
    try {
      const user = await client.login(identity, code);
      patch({
        authed: true,
        showLogin: false,
        phoneMasked: user.phoneMasked,
        identityMasked: user.identityMasked || user.phoneMasked,
        plan: user.plan,
        devCodeHint: '',
      });
      void deps.app.setPrefs({ everEntered: true, everLoggedIn: true }).catch(() => {});
      void syncMe(true);
    } catch (e) {
      patch({ error: messageOf(e), errorCode: codeOf(e) });
    } finally {
      patch({ busy: false });
    }
  }

  async function logout(): Promise<void> {
    try {
      await client.logout();
    } catch (e) {
      console.warn('[auth] 登录令牌没能从钥匙串删掉', e);
      deps.toast({ text: TOKENS_NOT_REMOVED, icon: 'bell', ttl: 8000 });
    }
    patch({ authed: false, meState: 'idle', plan: 'free', phoneMasked: '', identityMasked: '', devCodeHint: '' });
    deps.app.setQuota({ used: 0, limit: null, plan: 'free' });
  }

  /** The service refused the sign-in: signed out, and told why. */
  async function expire(): Promise<void> {
    if (!read().authed) return;
    await logout();
    deps.toast({ text: SESSION_EXPIRED, icon: 'bell' });
  }

  async function syncMe(afterLogin = false): Promise<void> {
    if (!read().authed) return;
    patch({ meState: 'syncing' });
    try {
      const me = await client.me();
      patch({ meState: 'ok', plan: me.plan, ...(me.identityMasked ? { identityMasked: me.identityMasked } : {}) });
      deps.app.setQuota({
        used: me.quota.dailyUsed,
        limit: me.quota.dailyLimit,
        plan: me.plan,
        spentMicroUsd: me.quota.spentMicroUsd,
        dailyBudgetMicroUsd: me.quota.dailyBudgetMicroUsd,
      });
    } catch (e) {
      if (e instanceof CloudError && e.status === 401 && !afterLogin) return expire();
      patch({ meState: 'failed', meBannerDismissed: false });
      deps.toast({ text: ME_FAILED, icon: 'bell', actionLabel: '重试', onAction: () => void syncMe() });
    }
  }

  function resumeCountdown(seconds: number): void {
    if (seconds > 0) startCountdown(seconds);
  }

  return {
    subscribe: state.subscribe as Readable<AuthState>['subscribe'],
    get: read,
    loadMethods,
    sendCode,
    login,
    logout,
    expire,
    syncMe,
    resumeCountdown,
    /** A refused mail domain holds for that address only: another address or method may be sent. */
    forgetRefusal: () => {
      if (read().errorCode === 'EMAIL_DOMAIN_UNSUPPORTED') patch({ error: '', errorCode: '' });
    },
    openLogin: () => patch({ showLogin: true }),
    closeLogin: () => patch({ showLogin: false }),
    dismissMeBanner: () => patch({ meBannerDismissed: true }),
    /** Re-derives the signed-in flag from the page's token copy (read once, before the stores are used). */
    adoptStoredTokens: () => patch({ authed: client.enabled && !!client.getToken() }),
  };
}

export const AuthStore: AuthStore = createAuthStore();
