// The login gate and the account banners as pure functions of the account and preference state.
import type { MethodsState } from './authStore';

export interface LoginGateInput {
  enabled: boolean;
  prefsHydrated: boolean;
  methodsState: MethodsState;
  anyAvailable: boolean | null;
  authed: boolean;
  showLogin: boolean;
}

export function methodsSettled(g: LoginGateInput): boolean {
  return g.prefsHydrated && (!g.enabled || g.methodsState === 'ok' || g.methodsState === 'failed');
}

export function loginGateVisible(g: LoginGateInput): boolean {
  return g.enabled && methodsSettled(g) && g.methodsState === 'ok' && g.anyAvailable === true && !g.authed;
}

export function loginDialogVisible(g: LoginGateInput): boolean {
  return loginGateVisible(g) || (g.enabled && g.showLogin && !g.authed);
}

export function localDataScopeText(localReady: boolean): string {
  return localReady ? '日程、提醒、本机对话' : '日程、提醒';
}

export type SendMode = 'login-first' | 'send';

export function sendMode(s: { cloudEnabled: boolean; authed: boolean; localReady: boolean }): SendMode {
  return s.cloudEnabled && !s.authed && !s.localReady ? 'login-first' : 'send';
}

export function submitMode(s: { gateVisible: boolean; mode: SendMode }): 'draft' | 'send' {
  return s.gateVisible || s.mode === 'login-first' ? 'draft' : 'send';
}

export type LoginBannerKind = 'zero' | 'invite' | null;

export interface BannerInput extends LoginGateInput {
  everEntered: boolean;
  everLoggedIn: boolean;
  zeroBannerClosed: boolean;
  inviteClosed: boolean;
}

export function loginBannerKind(b: BannerInput): LoginBannerKind {
  if (!b.enabled || b.authed || !b.everEntered || b.methodsState !== 'ok') return null;
  if (b.anyAvailable === false && !b.zeroBannerClosed) return 'zero';
  if (b.anyAvailable === true && !b.everLoggedIn && !b.inviteClosed) return 'invite';
  return null;
}

export interface MethodLook {
  label: string;
  /** A design token name or a literal colour. */
  color: string;
}

export const LOGIN_METHODS: Record<string, MethodLook> = {
  phone: { label: '手机号登录', color: 'var(--accent)' },
  email: { label: '邮箱登录', color: 'var(--slot)' },
  wechat: { label: '微信登录', color: '#07C160' },
  qq: { label: 'QQ 登录', color: '#12B7F5' },
  apple: { label: 'Apple 登录', color: 'var(--ink)' },
};

/** The look of a method the service names; an unknown kind shows under its own name. */
export function methodLook(kind: string): MethodLook {
  return LOGIN_METHODS[kind] ?? { label: kind, color: 'var(--sub)' };
}
