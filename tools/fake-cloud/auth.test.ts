// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFake, subOf, type Client } from './harness';
import type { FakeCloud } from './server.mjs';

let fake: FakeCloud;
let client: Client;
beforeAll(async () => ({ fake, client } = await startFake()));
afterAll(() => fake.close());
beforeEach(() => client.control('reset', {}));

describe('login methods', () => {
  it('answers the methods and whether any is available; both can be scripted', async () => {
    const first = await client.call('/v1/auth/methods');
    expect(first.status).toBe(200);
    expect(first.body.anyAvailable).toBe(true);
    for (const m of first.body.methods) expect(Object.keys(m).sort()).toEqual(['available', 'group', 'kind']);
    await client.control('config', { methods: [{ kind: 'sms', group: 'phone', available: false }] });
    expect((await client.call('/v1/auth/methods')).body).toEqual({
      methods: [{ kind: 'sms', group: 'phone', available: false }],
      anyAvailable: false,
    });
  });
});

describe('code request', () => {
  it.each([
    [{ email: 'li.lei@example.com' }, 200, undefined],
    [{ phone: '13812345678' }, 200, undefined],
    [{ phone: 'li@example' }, 400, 'IDENTITY_INVALID'], // the client sends a text without a dot after "@" as a phone
    [{ email: 'nobody' }, 400, 'IDENTITY_INVALID'],
    [{}, 400, 'BAD_REQUEST'],
    [{ email: 'a@b.cn', phone: '13812345678' }, 400, 'BAD_REQUEST'],
  ])('%j → %d %s', async (body, status, code) => {
    const answer = await client.call('/v1/auth/code', { body });
    expect(answer.status).toBe(status);
    if (status === 200) {
      expect(answer.body.devCode).toMatch(/^\d{6}$/);
      expect(answer.body.ttlMinutes).toBe(10);
    } else {
      expect(answer.body.code).toBe(code);
      expect(typeof answer.body.message).toBe('string');
    }
  });

  it('a second request within 60 s meets SMS_COOLDOWN with the seconds left', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(Date.UTC(2026, 11, 15, 2));
      expect((await client.call('/v1/auth/code', { body: { phone: '13812345678' } })).status).toBe(200);
      vi.setSystemTime(Date.UTC(2026, 11, 15, 2, 0, 17, 500));
      const again = await client.call('/v1/auth/code', { body: { phone: '13812345678' } });
      expect(again.status).toBe(429);
      expect(again.body).toMatchObject({ code: 'SMS_COOLDOWN', coolSeconds: 43 });
      vi.setSystemTime(Date.UTC(2026, 11, 15, 2, 1, 0));
      expect((await client.call('/v1/auth/code', { body: { phone: '13812345678' } })).status).toBe(200);
    } finally {
      vi.useRealTimers();
    }
  });

  it('refuses a blocked e-mail domain and leaves out devCode outside the development mode', async () => {
    await client.control('config', { blockedEmailDomains: ['corp.example'], devMode: false });
    expect((await client.call('/v1/auth/code', { body: { email: 'x@corp.example' } })).body.code).toBe('EMAIL_DOMAIN_UNSUPPORTED');
    const sent = await client.call('/v1/auth/code', { body: { email: 'x@home.example' } });
    expect(sent.body).toEqual({ ttlMinutes: 10 });
    expect((await client.control('code?identity=x@home.example')).code).toMatch(/^\d{6}$/);
  });
});

describe('login', () => {
  it('answers both tokens and the user; the access token is JWT-shaped with sub', async () => {
    const { accessToken, refreshToken, user } = await client.login('13812345678');
    expect(accessToken.split('.')).toHaveLength(3);
    expect(subOf(accessToken)).toMatch(/^u\d+$/);
    expect(subOf(refreshToken)).toBe(subOf(accessToken));
    expect(user).toEqual({ phoneMasked: '138****5678', identityMasked: '138****5678', plan: 'free' });
    const again = await client.login('13812345678');
    expect(subOf(again.accessToken)).toBe(subOf(accessToken)); // same person, same account
    const other = await client.login('han.mei@example.com');
    expect(other.user).toEqual({ phoneMasked: '', identityMasked: 'h***@example.com', plan: 'free' });
    expect(subOf(other.accessToken)).not.toBe(subOf(accessToken));
  });

  it.each([
    ['a wrong code', (code: string) => (code === '000000' ? '111111' : '000000'), 'CODE_INVALID'],
    ['no code at all', () => '', 'BAD_REQUEST'],
  ])('refuses %s', async (_name, wrong, errCode) => {
    const sent = await client.call('/v1/auth/code', { body: { phone: '13800000000' } });
    const answer = await client.call('/v1/auth/login', { body: { phone: '13800000000', code: wrong(sent.body.devCode) } });
    expect(answer.status).toBe(400);
    expect(answer.body.code).toBe(errCode);
  });

  it('an expired code gives CODE_EXPIRED; a used code cannot be used twice', async () => {
    const sent = await client.call('/v1/auth/code', { body: { phone: '13800000001' } });
    await client.control('clock', { skewMs: 11 * 60_000 });
    const late = await client.call('/v1/auth/login', { body: { phone: '13800000001', code: sent.body.devCode } });
    expect(late.body.code).toBe('CODE_EXPIRED');
    await client.control('clock', { skewMs: 0 });
    await client.control('reset', {});
    const fresh = await client.call('/v1/auth/code', { body: { phone: '13800000001' } });
    const body = { phone: '13800000001', code: fresh.body.devCode };
    expect((await client.call('/v1/auth/login', { body })).status).toBe(200);
    expect((await client.call('/v1/auth/login', { body })).body.code).toBe('CODE_INVALID');
  });

  it('five wrong tries use the code up', async () => {
    const sent = await client.call('/v1/auth/code', { body: { phone: '13800000002' } });
    const wrong = sent.body.devCode === '999999' ? '999998' : '999999';
    for (let i = 0; i < 5; i++) await client.call('/v1/auth/login', { body: { phone: '13800000002', code: wrong } });
    const right = await client.call('/v1/auth/login', { body: { phone: '13800000002', code: sent.body.devCode } });
    expect(right.body.code).toBe('CODE_INVALID');
  });
});

describe('refresh and me', () => {
  it('an expired access token gets 401 AUTH_EXPIRED; refresh gives a new one that works', async () => {
    const { accessToken, refreshToken } = await client.login('a@example.com');
    expect((await client.call('/v1/me', { token: accessToken })).status).toBe(200);
    await client.control('tokens', { access: true });
    const expired = await client.call('/v1/me', { token: accessToken });
    expect(expired.status).toBe(401);
    expect(expired.body.code).toBe('AUTH_EXPIRED');
    const refreshed = await client.call('/v1/auth/refresh', { body: { refreshToken } });
    expect(refreshed.status).toBe(200);
    expect(Object.keys(refreshed.body)).toEqual(['accessToken']);
    expect((await client.call('/v1/me', { token: refreshed.body.accessToken })).status).toBe(200);
  });

  it('an access token also expires by time', async () => {
    const { accessToken } = await client.login('a@example.com');
    await client.control('clock', { skewMs: 3601_000 });
    expect((await client.call('/v1/me', { token: accessToken })).body.code).toBe('AUTH_EXPIRED');
  });

  it.each([
    ['no header', undefined, 'UNAUTHENTICATED'],
    ['a forged token', 'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJ1MSJ9.c2ln', 'UNAUTHENTICATED'],
    ['garbage', 'nope', 'UNAUTHENTICATED'],
  ])('refuses %s with 401', async (_name, token, code) => {
    const answer = await client.call('/v1/me', { token });
    expect(answer.status).toBe(401);
    expect(answer.body.code).toBe(code);
  });

  it('refuses a refresh token used as access token, and an access token used to refresh', async () => {
    const { accessToken, refreshToken } = await client.login('a@example.com');
    expect((await client.call('/v1/me', { token: refreshToken })).status).toBe(401);
    const bad = await client.call('/v1/auth/refresh', { body: { refreshToken: accessToken } });
    expect(bad.status).toBe(401);
    await client.control('tokens', { access: false, refresh: true });
    expect((await client.call('/v1/auth/refresh', { body: { refreshToken } })).status).toBe(401);
  });

  it('me answers plan, masked identity and the day quota, which the control API can set', async () => {
    const { accessToken } = await client.login('13812345678');
    expect((await client.call('/v1/me', { token: accessToken })).body).toEqual({
      plan: 'free',
      identityMasked: '138****5678',
      quota: { dailyUsed: 0, dailyLimit: 30, spentMicroUsd: 0 },
    });
    await client.control('account', { identity: '13812345678', plan: 'pro', dailyUsed: 7, dailyBudgetMicroUsd: 5000 });
    expect((await client.call('/v1/me', { token: accessToken })).body.quota).toEqual({
      dailyUsed: 7,
      dailyLimit: 500,
      spentMicroUsd: 0,
      dailyBudgetMicroUsd: 5000,
    });
  });

  it('a reset forgets every account and token', async () => {
    const { accessToken } = await client.login('a@example.com');
    await client.control('reset', {});
    expect((await client.call('/v1/me', { token: accessToken })).status).toBe(401);
  });
});
