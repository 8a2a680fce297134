// The control API under "/_control/": tests reset the fake, script answers, set faults and the clock
// skew, and read what the fake received. It is never faulted and never logged.
import { fail, isRecord } from './http.mjs';

export const MAX_FAULTS = 100;

/** A per-path fault: {path, method?, status?, body?, delayMs?, cut?, times?}. */
function readFault(rule) {
  if (!isRecord(rule) || typeof rule.path !== 'string' || !rule.path.startsWith('/v1/'))
    throw fail(400, 'BAD_REQUEST', 'fault.path: 需要以 /v1/ 开头');
  if (rule.method !== undefined && !['GET', 'POST'].includes(rule.method)) throw fail(400, 'BAD_REQUEST', 'fault.method: 无效');
  if (rule.status !== undefined && !(Number.isInteger(rule.status) && rule.status >= 200 && rule.status <= 599))
    throw fail(400, 'BAD_REQUEST', 'fault.status: 无效');
  if (rule.delayMs !== undefined && !(Number.isFinite(rule.delayMs) && rule.delayMs >= 0 && rule.delayMs <= 60_000))
    throw fail(400, 'BAD_REQUEST', 'fault.delayMs: 0 到 60000');
  if (rule.times !== undefined && !(Number.isInteger(rule.times) && rule.times > 0))
    throw fail(400, 'BAD_REQUEST', 'fault.times: 需要正整数');
  return {
    path: rule.path,
    method: rule.method,
    status: rule.status,
    body: rule.body,
    delayMs: rule.delayMs ?? 0,
    cut: rule.cut === true,
    times: rule.times ?? Infinity,
  };
}

export function createFaults() {
  let rules = [];
  return {
    reset() {
      rules = [];
    },
    add(list) {
      for (const r of list) {
        if (rules.length >= MAX_FAULTS) throw fail(400, 'BAD_REQUEST', `最多 ${MAX_FAULTS} 条故障`);
        rules.push(readFault(r));
      }
      return { faults: rules.length };
    },
    list: () => rules.map((r) => ({ ...r, times: Number.isFinite(r.times) ? r.times : null })),
    /** The first rule for this request, used up by one; or null. */
    take(method, path) {
      const rule = rules.find((r) => r.path === path && (!r.method || r.method === method));
      if (!rule) return null;
      rule.times -= 1;
      if (rule.times <= 0) rules = rules.filter((r) => r !== rule);
      return rule;
    },
  };
}

const need = (cond, message) => {
  if (!cond) throw fail(400, 'BAD_REQUEST', message);
};

/** Answers one control request; `cloud` holds the fake's parts. */
export function control(cloud, method, name, url, body) {
  const key = `${method} ${name}`;
  switch (key) {
    case 'POST reset':
      cloud.reset();
      return { ok: true };
    case 'GET faults':
      return { faults: cloud.faults.list() };
    case 'POST faults':
      return cloud.faults.add(Array.isArray(body?.faults) ? body.faults : [body]);
    case 'DELETE faults':
      cloud.faults.reset();
      return { ok: true };
    case 'POST chat':
      need(Array.isArray(body?.replies), 'replies: 需要列表');
      return cloud.chat.script(body.replies);
    case 'DELETE chat':
      cloud.chat.reset();
      return { ok: true };
    case 'GET clock':
      return { now: cloud.clock.now(), skewMs: cloud.clock.skewMs };
    case 'POST clock':
      need(Number.isFinite(body?.skewMs), 'skewMs: 需要数字');
      cloud.clock.skewMs = body.skewMs;
      return { now: cloud.clock.now(), skewMs: cloud.clock.skewMs };
    case 'POST config': {
      need(isRecord(body), '需要对象');
      const known = Object.keys(cloud.auth.config);
      const unknown = Object.keys(body).filter((k) => !known.includes(k));
      need(unknown.length === 0, `未知设置: ${unknown.join(', ')}`);
      cloud.auth.configure(body);
      return { config: cloud.auth.config };
    }
    case 'POST account':
      need(typeof body?.identity === 'string', 'identity: 需要文本');
      return cloud.auth.adjust(body.identity, body);
    case 'POST login':
      need(typeof body?.identity === 'string', 'identity: 需要文本');
      return cloud.auth.mint(body.identity);
    case 'POST tokens':
      cloud.auth.expireTokens({ access: body?.access !== false, refresh: body?.refresh === true });
      return { ok: true };
    case 'GET code': {
      const code = cloud.auth.pendingCode(url.searchParams.get('identity') ?? '');
      if (code === null) throw fail(404, 'NOT_FOUND', '没有待用的验证码');
      return { code };
    }
    case 'GET log': {
      const path = url.searchParams.get('path');
      const m = url.searchParams.get('method');
      return { requests: cloud.log.entries().filter((e) => (!path || e.path === path) && (!m || e.method === m)) };
    }
    case 'DELETE log':
      cloud.log.clear();
      return { ok: true };
    case 'GET telemetry':
      return cloud.telemetry.dump();
    case 'GET sync':
      return cloud.sync.dump(url.searchParams.get('sub') ?? '');
    default:
      throw fail(404, 'NOT_FOUND', `没有这个控制接口: ${key}`);
  }
}
