// @vitest-environment node
// The account client against the fake cloud service on loopback.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFake, type Client } from '../../tools/fake-cloud/harness';
import type { FakeCloud } from '../../tools/fake-cloud/server.mjs';
import { CloudError, createCloudClient, LOGIN_WITHOUT_TOKENS, type TokenAccess } from './cloudClient';
import { identityBody } from './identity';

let fake: FakeCloud;
let control: Client;
beforeAll(async () => ({ fake, client: control } = await startFake()));
afterAll(() => fake.close());
beforeEach(() => control.control('reset', {}));

function memoryTokens(initial: Record<string, string> = {}): TokenAccess & { items: Record<string, string | undefined> } {
  const items: Record<string, string | undefined> = { ...initial };
  return {
    items,
    read: (n) => items[n] ?? null,
    write: async (n, v) => void (items[n] = v),
    remove: async (n) => void delete items[n],
  };
}

const logOf = async (): Promise<Array<{ path: string; status: number }>> => (await control.control('log')).requests;

async function signedIn(identity = 'li.lei@example.com') {
  const tokens = memoryTokens();
  const client = createCloudClient({ base: fake.base + '/', tokens });
  const code = await client.requestCode(identity);
  await client.login(identity, code.devCode!);
  return { client, tokens };
}

describe('identity body', () => {
  it.each([
    ['li.lei@example.com', { email: 'li.lei@example.com' }],
    ['a@b.cn', { email: 'a@b.cn' }],
    ['13812345678', { phone: '13812345678' }],
    ['li@example', { phone: 'li@example' }],
    ['li@example.c', { phone: 'li@example.c' }],
    ['li lei@example.com', { phone: 'li lei@example.com' }],
  ])('%s → %j', (text, body) => expect(identityBody(text)).toEqual(body));
});

describe('cloud client', () => {
  it('is disabled with an empty base address and sends nothing', async () => {
    const client = createCloudClient({ base: '', tokens: memoryTokens() });
    expect(client.enabled).toBe(false);
    await expect(client.methods()).rejects.toThrow('methods unavailable');
    await expect(client.requestCode('a@b.cn')).rejects.toBeInstanceOf(CloudError);
  });

  it('signs in with a code, keeps both tokens and answers the user', async () => {
    const { client, tokens } = await signedIn();
    expect(tokens.items.mivo_token).toMatch(/^[\w-]+\.[\w-]+\.[\w-]+$/);
    expect(tokens.items.mivo_refresh).toMatch(/\./);
    expect(client.getToken()).toBe(tokens.items.mivo_token);
    const me = await client.me();
    expect(me).toMatchObject({ plan: 'free', identityMasked: 'l***@example.com', quota: { dailyUsed: 0, dailyLimit: 30 } });
    await client.logout();
    expect(tokens.items).toEqual({});
  });

  it('treats a login answer without both tokens as a failure and stores nothing', async () => {
    const tokens = memoryTokens();
    const client = createCloudClient({ base: fake.base, tokens });
    for (const body of [{ user: { plan: 'free' } }, { accessToken: 'a.b.c', user: {} }, { refreshToken: 'r.s.t', user: {} }]) {
      await control.control('faults', { path: '/v1/auth/login', status: 200, body, times: 1 });
      const error = await client.login('a@b.cn', '123456').catch((e) => e);
      expect(error).toBeInstanceOf(CloudError);
      expect(error.message).toBe(LOGIN_WITHOUT_TOKENS);
      expect(tokens.items).toEqual({});
    }
  });

  it('reads the failure shapes: message or "请求失败", code and cool-down seconds', async () => {
    const client = createCloudClient({ base: fake.base, tokens: memoryTokens() });
    await client.requestCode('a@b.cn');
    const cool = await client.requestCode('a@b.cn').catch((e) => e);
    expect(cool).toMatchObject({ code: 'SMS_COOLDOWN', message: '发送太频繁,请稍后再试' });
    expect(cool.coolSeconds).toBeGreaterThan(50);

    await control.control('faults', { path: '/v1/auth/code', status: 400, body: { code: 'X' }, times: 1 });
    expect(await client.requestCode('b@b.cn').catch((e) => e)).toMatchObject({ message: '请求失败', code: 'X' });
    await control.control('faults', { path: '/v1/auth/code', status: 502, body: '<html>bad gateway</html>', times: 1 });
    expect(await client.requestCode('c@b.cn').catch((e) => e)).toMatchObject({ message: '请求失败', code: undefined });
    await control.control('faults', { path: '/v1/auth/methods', status: 500, times: 1 });
    await expect(client.methods()).rejects.toThrow('methods unavailable');
  });

  it('gives up on a methods answer that does not come in time', async () => {
    // The client's clock is a fake one that moves only when the test says: its bound passes once the
    // request is held at the server, and never while the next one is answered, however busy the machine.
    // The fake cloud runs in this process, so its delay waits on the same clock and stays held.
    const realSetTimeout = globalThis.setTimeout;
    const pause = () => new Promise((r) => realSetTimeout(r, 20));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const client = createCloudClient({ base: fake.base, tokens: memoryTokens(), methodsTimeoutMs: 200 });
      await control.control('faults', { path: '/v1/auth/methods', delayMs: 5000, times: 1 });
      const held = client.methods();
      held.catch(() => {});
      while (!(await logOf()).some((e) => e.path === '/v1/auth/methods')) await pause();
      vi.advanceTimersByTime(199);
      const early = await Promise.race([held.then(() => 'answered', () => 'gave up'), pause().then(() => 'waiting')]);
      expect(early).toBe('waiting');
      vi.advanceTimersByTime(1);
      await expect(held).rejects.toThrow('methods unavailable');
      expect((await client.methods()).anyAvailable).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('answers 401 with one refresh and one retry carrying the new token', async () => {
    const { client, tokens } = await signedIn();
    const old = tokens.items.mivo_token;
    await control.control('tokens', { access: true });
    await control.control('log', undefined, 'DELETE');
    const me = await client.me();
    expect(me.plan).toBe('free');
    expect(tokens.items.mivo_token).not.toBe(old);
    const log = await logOf();
    expect(log.map((e) => `${e.path} ${e.status}`)).toEqual(['/v1/me 401', '/v1/auth/refresh 200', '/v1/me 200']);
  });

  it('raises the second 401 after one refresh, and the first one when the refresh fails; tokens stay', async () => {
    const { client, tokens } = await signedIn();
    await control.control('log', undefined, 'DELETE');
    await control.control('faults', { path: '/v1/sync/pull', status: 401, body: { code: 'AUTH_EXPIRED', message: '过期' }, times: 2 });
    const second = await client.authedJson('/v1/sync/pull?since=0&limit=1').catch((e) => e);
    expect(second).toMatchObject({ status: 401, code: 'AUTH_EXPIRED', message: '过期' });
    let log = await logOf();
    expect(log.filter((e) => e.path === '/v1/auth/refresh')).toHaveLength(1);

    const before = { ...tokens.items };
    await control.control('tokens', { access: true, refresh: true });
    const first = await client.authedJson('/v1/sync/pull?since=0&limit=1').catch((e) => e);
    expect(first).toMatchObject({ status: 401 });
    expect(tokens.items).toEqual(before);
    expect(await client.refresh()).toBe(false);
    await expect(client.me()).rejects.toMatchObject({ message: 'unauthorized', status: 401 });
  });

  it('shares one refresh between requests that meet 401 together', async () => {
    const { client } = await signedIn();
    await control.control('tokens', { access: true });
    await control.control('log', undefined, 'DELETE');
    const answers = await Promise.all([client.me(), client.me(), client.authedJson('/v1/sync/pull?since=0&limit=1')]);
    expect(answers[0].plan).toBe('free');
    const log = await logOf();
    expect(log.filter((e) => e.path === '/v1/auth/refresh')).toHaveLength(1);
  });

  it('reports any failed account request as "unauthorized" with its status', async () => {
    const { client } = await signedIn();
    await control.control('faults', { path: '/v1/me', status: 500, times: 1 });
    await expect(client.me()).rejects.toMatchObject({ message: 'unauthorized', status: 500 });
  });

  // The refresh's own answer decides: refused ends the sign-in, anything on the way leaves it be.
  const REFRESH_ANSWERS: Array<[string, 'refused' | 'failed', (t: ReturnType<typeof memoryTokens>) => Promise<unknown>]> = [
    ['503', 'failed', () => control.control('faults', { path: '/v1/auth/refresh', status: 503, body: { code: 'UNAVAILABLE', message: '忙' } })],
    ['a cut connection', 'failed', () => control.control('faults', { path: '/v1/auth/refresh', cut: true })],
    ['an HTML page with 200', 'failed', () => control.control('faults', { path: '/v1/auth/refresh', status: 200, body: '<html>portal</html>' })],
    ['half a JSON text with 200', 'failed', () => control.control('faults', { path: '/v1/auth/refresh', status: 200, body: '{"accessToken": "a.' })],
    ['200 without a token', 'failed', () => control.control('faults', { path: '/v1/auth/refresh', status: 200, body: { ok: true } })],
    ['401 for an expired refresh token', 'refused', () => control.control('tokens', { access: true, refresh: true })],
    ['a refresh token the service does not know', 'refused', async (t) => void (t.items.mivo_refresh = 'x.y.z')],
    ['a refusal it names with a 400', 'refused', () => control.control('faults', { path: '/v1/auth/refresh', status: 400, body: { code: 'UNAUTHENTICATED' } })],
  ];

  it.each(REFRESH_ANSWERS)('a refresh answered with %s is %s; the tokens stay either way', async (_what, outcome, arrange) => {
    const { client, tokens } = await signedIn();
    await control.control('tokens', { access: true });
    await arrange(tokens);
    const before = { ...tokens.items };
    const me = await client.me().catch((e) => e);
    expect(me).toMatchObject({ message: 'unauthorized' });
    expect(me.status === 401, 'reported as refused').toBe(outcome === 'refused');
    expect(tokens.items).toEqual(before);
    expect(await client.renew()).toBe(outcome);
    // the fault answered once: the next try gets a new token (unless it was refused for good)
    await control.control('faults', undefined, 'DELETE');
    if (outcome === 'failed') expect((await client.me()).plan).toBe('free');
  });

  it('a refresh that hangs counts as failed once its time is up: the 401 waiting on it fails without a sign-out, both tokens stay, a later call renews', async () => {
    const { tokens } = await signedIn();
    const client = createCloudClient({ base: fake.base, tokens, refreshTimeoutMs: 200 });
    await control.control('tokens', { access: true });
    await control.control('faults', { path: '/v1/auth/refresh', delayMs: 5000, times: 1 });
    const before = { ...tokens.items };
    const failed = await client.authedJson('/v1/sync/pull?since=0&limit=1').catch((e) => e);
    expect(failed).toMatchObject({ code: 'REFRESH_FAILED', loginOver: false });
    expect(tokens.items).toEqual(before);
    // the next start's client, with the usual limit (a busy machine may take longer than 200 ms)
    const later = createCloudClient({ base: fake.base, tokens });
    expect(await later.authedJson('/v1/sync/pull?since=0&limit=1')).toMatchObject({ items: [] });
    expect(tokens.items.mivo_token).not.toBe(before.mivo_token);
  });

  it('says the sign-in is over only when the refresh was refused', async () => {
    const { client } = await signedIn();
    await control.control('tokens', { access: true, refresh: true });
    expect(await client.authedJson('/v1/sync/pull?since=0&limit=1').catch((e) => e)).toMatchObject({ status: 401, loginOver: true });
  });

  it('answers false from refresh without a refresh token and sends nothing', async () => {
    const client = createCloudClient({ base: fake.base, tokens: memoryTokens({ mivo_token: 'a.b.c' }) });
    await control.control('log', undefined, 'DELETE');
    expect(await client.refresh()).toBe(false);
    expect(await logOf()).toEqual([]);
  });
});

