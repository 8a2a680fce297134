// Accounts, one-time codes, tokens and the account record.
import { randomInt } from 'node:crypto';
import { createTokens } from './tokens.mjs';
import { fail } from './http.mjs';

export const CODE_COOLDOWN_MS = 60_000;
export const CODE_MAX_ATTEMPTS = 5;
const REFRESH_TTL_SEC = 30 * 24 * 3600;
const MAX_ACCOUNTS = 1000;
const EMAIL_RE = /^[^\s@]{1,64}@[^\s@]{1,255}\.[^\s@]{2,}$/;
const PHONE_RE = /^\+?\d{5,20}$/;
const DAY_MS = 86_400_000;
const SHANGHAI_OFFSET_MS = 8 * 3600_000;

export const defaultAuthConfig = () => ({
  methods: [
    // The kinds and groups the login screen knows: "primary" ones first, the rest behind "更多登录方式".
    { kind: 'email', group: 'primary', available: true },
    { kind: 'phone', group: 'primary', available: true },
    { kind: 'wechat', group: 'other', available: false },
    { kind: 'apple', group: 'other', available: false },
  ],
  anyAvailable: null, // null: derived from `methods`
  devMode: true, // answers carry `devCode`
  codeTtlMinutes: 10,
  accessTtlSec: 3600,
  blockedEmailDomains: [],
  freeDailyLimit: 30,
  proDailyLimit: 500,
});

/** Reads {email} or {phone} from a body; answers {key, kind, value} or raises a failure. */
export function readIdentity(body) {
  const email = body?.email;
  const phone = body?.phone;
  if (typeof email === 'string' && phone === undefined) {
    if (!EMAIL_RE.test(email)) throw fail(400, 'IDENTITY_INVALID', '邮箱格式不对');
    return { key: `email:${email.toLowerCase()}`, kind: 'email', value: email };
  }
  if (typeof phone === 'string' && email === undefined) {
    if (!PHONE_RE.test(phone)) throw fail(400, 'IDENTITY_INVALID', '手机号格式不对');
    return { key: `phone:${phone}`, kind: 'phone', value: phone };
  }
  throw fail(400, 'BAD_REQUEST', '需要 email 或 phone');
}

/** Control API callers name an identity by its text, as the client would have typed it. */
function identityFromText(text) {
  return readIdentity(String(text).includes('@') ? { email: String(text) } : { phone: String(text) });
}

function mask(identity) {
  if (identity.kind === 'phone') {
    const v = identity.value;
    return v.length > 7 ? `${v.slice(0, 3)}****${v.slice(-4)}` : `${v.slice(0, 1)}****`;
  }
  const [name, domain] = identity.value.split('@');
  return `${name.slice(0, 1)}***@${domain}`;
}

/** The service's day (Beijing time), so quotas roll over at local midnight. */
const dayOf = (ms) => Math.floor((ms + SHANGHAI_OFFSET_MS) / DAY_MS);

export function createAuth(clock) {
  const tokens = createTokens();
  let config = defaultAuthConfig();
  let accounts = new Map(); // identity key → account
  let bySub = new Map();
  let codes = new Map(); // identity key → {code, issuedAt, expiresAt, attempts}
  let accessCutoff = 0; // access tokens with a lower serial are expired
  let refreshCutoff = 0;
  let subCounter = 0;

  function account(identity) {
    let acc = accounts.get(identity.key);
    if (acc) return acc;
    if (accounts.size >= MAX_ACCOUNTS) throw fail(507, 'STORAGE_FULL', '账号太多了');
    subCounter += 1;
    acc = {
      sub: `u${subCounter}`,
      identity,
      plan: 'free',
      dailyLimit: null, // null: the plan's default
      dailyBudgetMicroUsd: null,
      day: dayOf(clock.now()),
      turns: new Set(),
      spentMicroUsd: 0,
    };
    accounts.set(identity.key, acc);
    bySub.set(acc.sub, acc);
    return acc;
  }

  /** Rolls the day's counters over when the service's day has changed. */
  function today(acc) {
    const d = dayOf(clock.now());
    if (acc.day !== d) {
      acc.day = d;
      acc.turns = new Set();
      acc.spentMicroUsd = 0;
    }
    return acc;
  }

  const limitOf = (acc) =>
    acc.dailyLimit ?? (acc.plan === 'pro' ? config.proDailyLimit : config.freeDailyLimit);

  function issue(acc) {
    const iat = Math.floor(clock.now() / 1000);
    return {
      accessToken: tokens.issue({ sub: acc.sub, typ: 'access', iat, exp: iat + config.accessTtlSec }),
      refreshToken: tokens.issue({ sub: acc.sub, typ: 'refresh', iat, exp: iat + REFRESH_TTL_SEC }),
    };
  }

  function userView(acc) {
    const masked = mask(acc.identity);
    return {
      phoneMasked: acc.identity.kind === 'phone' ? masked : '',
      identityMasked: masked,
      plan: acc.plan,
    };
  }

  function checkToken(token, typ) {
    const claims = tokens.verify(token);
    if (!claims || claims.typ !== typ || !bySub.has(claims.sub)) return { error: 'UNAUTHENTICATED' };
    const cutoff = typ === 'access' ? accessCutoff : refreshCutoff;
    if (Number(claims.jti) < cutoff || claims.exp * 1000 <= clock.now()) return { error: 'AUTH_EXPIRED' };
    return { account: bySub.get(claims.sub) };
  }

  return {
    get config() {
      return config;
    },
    configure(patch) {
      config = { ...config, ...patch };
    },
    reset() {
      tokens.reset();
      config = defaultAuthConfig();
      accounts = new Map();
      bySub = new Map();
      codes = new Map();
      accessCutoff = 0;
      refreshCutoff = 0;
      subCounter = 0;
    },

    methods() {
      const methods = config.methods;
      return { methods, anyAvailable: config.anyAvailable ?? methods.some((m) => m.available) };
    },

    requestCode(body) {
      const identity = readIdentity(body);
      if (identity.kind === 'email') {
        const domain = identity.value.split('@')[1].toLowerCase();
        if (config.blockedEmailDomains.includes(domain))
          throw fail(400, 'EMAIL_DOMAIN_UNSUPPORTED', '暂不支持这个邮箱域名');
      }
      const now = clock.now();
      const prev = codes.get(identity.key);
      if (prev && now - prev.issuedAt < CODE_COOLDOWN_MS) {
        const coolSeconds = Math.ceil((CODE_COOLDOWN_MS - (now - prev.issuedAt)) / 1000);
        throw fail(429, 'SMS_COOLDOWN', '发送太频繁,请稍后再试', { coolSeconds });
      }
      const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
      codes.set(identity.key, {
        code,
        issuedAt: now,
        expiresAt: now + config.codeTtlMinutes * 60_000,
        attempts: 0,
      });
      const answer = { ttlMinutes: config.codeTtlMinutes };
      if (config.devMode) answer.devCode = code;
      return answer;
    },

    /** The code waiting for an identity (for tests that run without the development mode). */
    pendingCode(identityText) {
      const identity = identityFromText(identityText);
      return codes.get(identity.key)?.code ?? null;
    },

    login(body) {
      const identity = readIdentity(body);
      if (typeof body.code !== 'string' || body.code === '') throw fail(400, 'BAD_REQUEST', '缺少验证码');
      const pending = codes.get(identity.key);
      if (!pending) throw fail(400, 'CODE_INVALID', '验证码不对');
      if (pending.expiresAt <= clock.now()) {
        codes.delete(identity.key);
        throw fail(400, 'CODE_EXPIRED', '验证码过期了');
      }
      if (pending.code !== body.code) {
        pending.attempts += 1;
        if (pending.attempts >= CODE_MAX_ATTEMPTS) codes.delete(identity.key);
        throw fail(400, 'CODE_INVALID', '验证码不对');
      }
      codes.delete(identity.key);
      const acc = account(identity);
      return { ...issue(acc), user: userView(acc) };
    },

    /** Signs an identity in without a code (control API). */
    mint(identityText) {
      const identity = identityFromText(identityText);
      const acc = account(identity);
      return { sub: acc.sub, ...issue(acc) };
    },

    refresh(body) {
      const checked = checkToken(body?.refreshToken, 'refresh');
      if (!checked.account) throw fail(401, 'AUTH_EXPIRED', '登录已过期');
      return { accessToken: issue(checked.account).accessToken };
    },

    /** The account behind the request's bearer header, or a 401 failure. */
    authorize(req) {
      const header = req.headers.authorization ?? '';
      const token = header.startsWith('Bearer ') ? header.slice(7) : '';
      if (!token) throw fail(401, 'UNAUTHENTICATED', '未登录');
      const checked = checkToken(token, 'access');
      if (checked.error === 'AUTH_EXPIRED') throw fail(401, 'AUTH_EXPIRED', '登录已过期');
      if (!checked.account) throw fail(401, 'UNAUTHENTICATED', '未登录');
      return today(checked.account);
    },

    me(acc) {
      today(acc);
      return {
        plan: acc.plan,
        identityMasked: mask(acc.identity),
        quota: {
          dailyUsed: acc.turns.size,
          dailyLimit: limitOf(acc),
          spentMicroUsd: acc.spentMicroUsd,
          ...(acc.dailyBudgetMicroUsd == null ? {} : { dailyBudgetMicroUsd: acc.dailyBudgetMicroUsd }),
        },
      };
    },

    /** Counts a chat turn against the day's quota; refuses one that would go beyond it. */
    admitTurn(acc, turnId, counts) {
      today(acc);
      if (acc.dailyBudgetMicroUsd != null && acc.spentMicroUsd >= acc.dailyBudgetMicroUsd)
        throw fail(429, 'BUDGET_CAPPED', '今天的预算用完了');
      if (!counts || acc.turns.has(turnId)) return;
      if (acc.turns.size >= limitOf(acc)) throw fail(429, 'QUOTA_EXHAUSTED', '今日额度已用完');
      acc.turns.add(turnId);
    },

    spend(acc, microUsd) {
      today(acc).spentMicroUsd += microUsd;
    },

    /** Control API: changes an account's plan and quota figures. */
    adjust(identityText, patch) {
      const identity = identityFromText(identityText);
      const acc = today(account(identity));
      if (patch.plan === 'free' || patch.plan === 'pro') acc.plan = patch.plan;
      if ('dailyLimit' in patch) acc.dailyLimit = patch.dailyLimit;
      if ('dailyBudgetMicroUsd' in patch) acc.dailyBudgetMicroUsd = patch.dailyBudgetMicroUsd;
      if (Number.isInteger(patch.spentMicroUsd)) acc.spentMicroUsd = patch.spentMicroUsd;
      if (Number.isInteger(patch.dailyUsed)) {
        acc.turns = new Set();
        for (let i = 0; i < patch.dailyUsed; i++) acc.turns.add(`control:${i}`);
      }
      return { sub: acc.sub, ...this.me(acc) };
    },

    /** Control API: expires every access token issued so far, and optionally every refresh token. */
    expireTokens({ access = true, refresh = false } = {}) {
      if (access) accessCutoff = tokens.nextSerial();
      if (refresh) refreshCutoff = tokens.nextSerial();
    },
  };
}
