// The login screen over an account store whose client talks to a stubbed service.
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createAuthStore } from './authStore';
import { createCloudClient, type TokenAccess } from './cloudClient';
import LoginScreen from './LoginScreen.svelte';

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

function storeOver(refused: (body: Record<string, unknown>) => boolean) {
  const sent: Array<Record<string, unknown>> = [];
  const tokens: TokenAccess = { read: () => null, write: async () => {}, remove: async () => {} };
  const client = createCloudClient({
    base: 'http://127.0.0.1:9',
    tokens,
    fetch: async (input, init) => {
      const path = new URL(String(input)).pathname;
      if (path === '/v1/auth/methods') {
        return json(200, { anyAvailable: true, methods: [{ kind: 'email', group: 'primary', available: true }, { kind: 'phone', group: 'primary', available: true }] });
      }
      const body = JSON.parse(String(init?.body ?? '{}'));
      sent.push(body);
      return refused(body) ? json(400, { code: 'EMAIL_DOMAIN_UNSUPPORTED', message: '暂不支持这个邮箱域名' }) : json(200, { ttlMinutes: 10 });
    },
  });
  return { store: createAuthStore({ client, toast: () => {}, app: { setQuota: () => {}, setPrefs: async () => {} } }), sent };
}

const sendButton = () => screen.getByTestId('login-send');
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => localStorage.clear());
afterEach(() => cleanup());

describe('LoginScreen', () => {
  it('a refused mail domain blocks that address only: another address, or the phone, may be sent', async () => {
    const { store, sent } = storeOver((b) => typeof b.email === 'string' && b.email.endsWith('@corp.example'));
    await store.loadMethods();
    render(LoginScreen, { store });
    await fireEvent.click(screen.getByTestId('login-go-email'));
    await fireEvent.input(screen.getByTestId('login-target'), { target: { value: 'wang@corp.example' } });
    await fireEvent.click(sendButton());
    await settle();
    expect(screen.getByTestId('login-error').textContent).toContain('暂不支持这个邮箱域名');
    expect(sendButton().getAttribute('aria-disabled')).toBe('true');
    await fireEvent.click(sendButton());
    expect(sent).toHaveLength(1);

    await fireEvent.input(screen.getByTestId('login-target'), { target: { value: 'wang@example.com' } });
    expect(screen.queryByTestId('login-error')).toBeNull();
    expect(sendButton().getAttribute('aria-disabled')).toBe('false');

    // back to the refused address, refused again; then the phone method starts clear
    await fireEvent.input(screen.getByTestId('login-target'), { target: { value: 'wang@corp.example' } });
    await fireEvent.click(sendButton());
    await settle();
    expect(sendButton().getAttribute('aria-disabled')).toBe('true');
    await fireEvent.click(screen.getByText('返回'));
    await fireEvent.click(screen.getByTestId('login-go-phone'));
    await fireEvent.input(screen.getByTestId('login-target'), { target: { value: '13800138000' } });
    expect(sendButton().getAttribute('aria-disabled')).toBe('false');
    await fireEvent.click(sendButton());
    await settle();
    expect(sent.at(-1)).toEqual({ phone: '13800138000' });
    expect(screen.getByTestId('login-code-cells')).toBeTruthy();
  });

  it('forced, it offers no way past it: no "先不登录", and Escape on the first step does nothing', async () => {
    const { store } = storeOver(() => false);
    await store.loadMethods();
    render(LoginScreen, { store, forced: true });
    expect(screen.queryByTestId('login-close')).toBeNull();
    await fireEvent.keyDown(screen.getByTestId('login-screen'), { key: 'Escape' });
    expect(screen.getByTestId('login-main')).toBeTruthy();
    cleanup();
    store.openLogin();
    render(LoginScreen, { store });
    await fireEvent.click(screen.getByTestId('login-close'));
    expect(store.get().showLogin).toBe(false);
  });
});
