// The client of the maker's cloud service: the base address, the two tokens, plain and authorised
// requests with one refresh-and-retry after a 401, and the account paths.
import { CLOUD_BASE } from '../shell/build';
import { push } from '../shell/toast/toastStore';
import { identityBody } from './identity';
import { readToken, removeToken, writeToken } from './tokens';

export const REQUEST_FAILED = '请求失败';
export const UNREADABLE_ANSWER = '云端的回答读不懂 —— 可能是网络或代理换掉了它';
/** The methods decide whether the login gate comes up: a slow answer must not hold the start. */
export const METHODS_TIMEOUT_MS = 8000;
/** Every request that met a 401 waits on the refresh: one that hangs must not hold them for good. */
export const REFRESH_TIMEOUT_MS = 10_000;
export const LOGIN_WITHOUT_TOKENS = '登录没有完成: 服务没有给出登录令牌,请重试';
/** The service's words that a token is no good, whatever the status that carries them. */
const REFUSAL_CODES = new Set(['AUTH_EXPIRED', 'UNAUTHENTICATED']);

/**
 * How a token refresh ended: a new access token; refused (the sign-in is over); or failed on the
 * way (network, server, an answer that is not the exchange), when both tokens are still good.
 */
export type RenewOutcome = 'renewed' | 'refused' | 'failed';

export interface LoginMethod {
  kind: string;
  group: string;
  available: boolean;
}

export interface MethodsAnswer {
  methods: LoginMethod[];
  anyAvailable: boolean | null;
}

export interface CodeAnswer {
  devCode?: string;
  ttlMinutes?: number;
}

export interface CloudUser {
  phoneMasked: string;
  identityMasked?: string;
  plan: 'free' | 'pro';
}

export interface AccountQuota {
  dailyUsed: number;
  dailyLimit: number | null;
  spentMicroUsd?: number;
  dailyBudgetMicroUsd?: number;
}

export interface AccountRecord {
  plan: 'free' | 'pro';
  identityMasked?: string;
  quota: AccountQuota;
}

/**
 * A failed answer: its message, and the members callers read (`status`, `code`, `coolSeconds`).
 * `loginOver`: the service refused the sign-in itself (its refresh was refused), not just this request.
 */
export class CloudError extends Error {
  readonly status?: number;
  readonly code?: string;
  readonly coolSeconds?: number;
  readonly loginOver: boolean;
  constructor(message: string, extra: { status?: number; code?: string; coolSeconds?: number; loginOver?: boolean } = {}) {
    super(message);
    this.name = 'CloudError';
    this.status = extra.status;
    this.code = extra.code;
    this.coolSeconds = extra.coolSeconds;
    this.loginOver = extra.loginOver === true;
  }
}

type Json = Record<string, unknown>;

export interface TokenAccess {
  read(name: 'mivo_token' | 'mivo_refresh'): string | null;
  write(name: 'mivo_token' | 'mivo_refresh', value: string): Promise<void>;
  remove(name: 'mivo_token' | 'mivo_refresh'): Promise<void>;
}

export interface CloudClientDeps {
  base: string;
  fetch: typeof fetch;
  tokens: TokenAccess;
  /** Told when the protected store refused a token: the sign-in then lasts only while the page does. */
  onStoreFailure?: (why: string) => void;
  methodsTimeoutMs?: number;
  refreshTimeoutMs?: number;
}

const pageTokens: TokenAccess = { read: readToken, write: writeToken, remove: removeToken };

/** A failed answer's body: anything but a JSON record reads as empty, its status says enough. */
async function readFailure(res: Response): Promise<Json> {
  let text = '';
  try {
    text = await res.text();
  } catch {
    return {};
  }
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Json) : {};
  } catch {
    return {};
  }
}

/**
 * A successful answer's body, which must be a JSON record. A captive portal, a proxy or a cut
 * connection answers 2xx with HTML, nothing or half a document: read as empty, that would pass for
 * "done, nothing to tell" and the caller would drop what it sent.
 */
async function readAnswer(res: Response): Promise<Json> {
  const bad = () => new CloudError(UNREADABLE_ANSWER, { status: res.status, code: 'BAD_ANSWER' });
  let text: string;
  try {
    text = await res.text();
  } catch {
    throw bad();
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw bad();
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) throw bad();
  return parsed as Json;
}

const text = (v: unknown): string | undefined => (typeof v === 'string' && v ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export type CloudClient = ReturnType<typeof createCloudClient>;

export function createCloudClient(overrides: Partial<CloudClientDeps> = {}) {
  const base = (overrides.base ?? CLOUD_BASE).replace(/\/+$/, '');
  const doFetch: typeof fetch = overrides.fetch ?? ((input, init) => fetch(input, init));
  const tokens = overrides.tokens ?? pageTokens;
  const enabled = base !== '';
  const storeFailed = (e: unknown) => {
    const why = e instanceof Error ? e.message : String(e);
    console.warn('[cloud] 登录令牌没能存进钥匙串', why);
    overrides.onStoreFailure?.(why);
  };

  const getToken = (): string | null => tokens.read('mivo_token');

  function url(path: string): string {
    if (!enabled) throw new CloudError('没有配置云端服务');
    return base + path;
  }

  async function publicPost<T = Json>(path: string, body: unknown, signal?: AbortSignal): Promise<T> {
    const res = await doFetch(url(path), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
      signal,
    });
    if (!res.ok) {
      const answer = await readFailure(res);
      throw new CloudError(text(answer.message) ?? REQUEST_FAILED, { status: res.status, code: text(answer.code), coolSeconds: num(answer.coolSeconds) });
    }
    return (await readAnswer(res)) as T;
  }

  // Requests that meet a 401 together share one refresh: the service may rotate or retire the
  // refresh token once used, and a second, parallel refresh must not turn into a sign-out.
  let refreshing: Promise<RenewOutcome> | null = null;

  function renew(): Promise<RenewOutcome> {
    if (refreshing) return refreshing;
    const refreshToken = tokens.read('mivo_refresh');
    if (!refreshToken) return Promise.resolve('refused');
    refreshing = (async (): Promise<RenewOutcome> => {
      // Past the limit the refresh counts as failed on the way: both tokens stay, a later call tries again.
      const abort = new AbortController();
      const timer = setTimeout(() => abort.abort(), overrides.refreshTimeoutMs ?? REFRESH_TIMEOUT_MS);
      try {
        const answer = await publicPost('/v1/auth/refresh', { refreshToken }, abort.signal);
        const access = text(answer.accessToken);
        // A 2xx without a token is no refusal: a proxy or portal may have answered instead.
        if (!access) return 'failed';
        await tokens.write('mivo_token', access).catch(storeFailed);
        return 'renewed';
      } catch (e) {
        const refused = e instanceof CloudError && (e.status === 401 || (!!e.code && REFUSAL_CODES.has(e.code)));
        return refused ? 'refused' : 'failed';
      } finally {
        clearTimeout(timer);
        refreshing = null;
      }
    })();
    return refreshing;
  }

  const refresh = (): Promise<boolean> => renew().then((outcome) => outcome === 'renewed');

  async function authedFetch(path: string, init: RequestInit): Promise<{ res: Response; sent: string }> {
    const sent = getToken() ?? '';
    const headers = new Headers(init.headers);
    headers.set('authorization', `Bearer ${sent}`);
    return { res: await doFetch(url(path), { ...init, headers }), sent };
  }

  /** After a 401: a token renewed meanwhile (by a request that met its 401 earlier) is simply used. */
  async function renewAfter401(sent: string): Promise<RenewOutcome> {
    const current = getToken();
    if (current && current !== sent) return 'renewed';
    return renew();
  }

  async function authedJson<T = Json>(path: string, init: RequestInit = {}): Promise<T> {
    const fail = async (res: Response) => {
      const answer = await readFailure(res);
      return new CloudError(text(answer.message) ?? REQUEST_FAILED, { status: res.status, code: text(answer.code) });
    };
    let { res, sent } = await authedFetch(path, init);
    if (res.status === 401) {
      const first = await fail(res);
      const outcome = await renewAfter401(sent);
      // Refused, the sign-in is over; failed on the way, the request simply failed and both tokens stay.
      if (outcome === 'refused') throw new CloudError(first.message, { status: 401, code: first.code, loginOver: true });
      if (outcome === 'failed') throw new CloudError(first.message, { status: 0, code: 'REFRESH_FAILED' });
      ({ res } = await authedFetch(path, init));
    }
    if (!res.ok) throw await fail(res);
    return (await readAnswer(res)) as T;
  }

  async function methods(): Promise<MethodsAnswer> {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), overrides.methodsTimeoutMs ?? METHODS_TIMEOUT_MS);
    try {
      const res = await doFetch(url('/v1/auth/methods'), { method: 'GET', signal: abort.signal });
      if (!res.ok) throw new Error('status');
      const answer = await readAnswer(res);
      if (abort.signal.aborted) throw new Error('timeout');
      const list = Array.isArray(answer.methods) ? answer.methods : [];
      return {
        methods: list
          .filter((m): m is Json => m !== null && typeof m === 'object')
          .map((m) => ({ kind: String(m.kind ?? ''), group: String(m.group ?? ''), available: m.available === true })),
        anyAvailable: typeof answer.anyAvailable === 'boolean' ? answer.anyAvailable : null,
      };
    } catch {
      throw new Error('methods unavailable');
    } finally {
      clearTimeout(timer);
    }
  }

  async function requestCode(identity: string): Promise<CodeAnswer> {
    const answer = await publicPost('/v1/auth/code', identityBody(identity));
    return { devCode: text(answer.devCode), ttlMinutes: num(answer.ttlMinutes) };
  }

  async function login(identity: string, code: string): Promise<CloudUser> {
    const answer = await publicPost('/v1/auth/login', { ...identityBody(identity), code });
    const access = text(answer.accessToken);
    const refreshToken = text(answer.refreshToken);
    // Half a sign-in would look signed in until the first refresh and then fail for good.
    if (!access || !refreshToken) throw new CloudError(LOGIN_WITHOUT_TOKENS, { code: 'LOGIN_INCOMPLETE' });
    // Access first: a reader that comes in between finds a usable token.
    const writes = [tokens.write('mivo_token', access), tokens.write('mivo_refresh', refreshToken)];
    await Promise.all(writes).catch(storeFailed);
    const user = (answer.user ?? {}) as Json;
    return {
      phoneMasked: text(user.phoneMasked) ?? '',
      identityMasked: text(user.identityMasked),
      plan: user.plan === 'pro' ? 'pro' : 'free',
    };
  }

  async function me(): Promise<AccountRecord> {
    const ask = () => authedFetch('/v1/me', { method: 'GET' });
    let { res, sent } = await ask();
    if (res.status === 401) {
      const outcome = await renewAfter401(sent);
      // Only a refused refresh ends the sign-in; one that failed on the way is tried again later.
      if (outcome === 'failed') throw new CloudError('unauthorized', { status: 0, code: 'REFRESH_FAILED' });
      if (outcome === 'renewed') ({ res } = await ask());
    }
    if (!res.ok) throw new CloudError('unauthorized', { status: res.status });
    const answer = await readAnswer(res).catch(() => {
      throw new CloudError('unauthorized', { status: res.status });
    });
    const q = (answer.quota ?? {}) as Json;
    return {
      plan: answer.plan === 'pro' ? 'pro' : 'free',
      identityMasked: text(answer.identityMasked),
      quota: {
        dailyUsed: num(q.dailyUsed) ?? 0,
        dailyLimit: num(q.dailyLimit) ?? null,
        spentMicroUsd: num(q.spentMicroUsd),
        dailyBudgetMicroUsd: num(q.dailyBudgetMicroUsd),
      },
    };
  }

  async function logout(): Promise<void> {
    await Promise.all([tokens.remove('mivo_token'), tokens.remove('mivo_refresh')]);
  }

  return { enabled, base, getToken, publicPost, authedJson, refresh, renew, methods, requestCode, login, me, logout };
}

/** The page's client, over the build's base address and the page's token copy. */
export const cloudClient: CloudClient = createCloudClient({
  onStoreFailure: (why) =>
    push({ text: `登录令牌没能存进系统钥匙串,这次照常用,下次启动要重新登录: ${why}`, icon: 'bell', ttl: 8000 }),
});
