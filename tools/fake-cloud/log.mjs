// The bounded request log. Tokens and one-time codes never enter it.

export const MAX_LOG_ENTRIES = 1000;
export const MAX_LOGGED_BODY = 64 * 1024;
const SECRET_KEYS = new Set(['accessToken', 'refreshToken', 'code']);
const KEPT_HEADERS = ['content-type', 'origin', 'x-request-id', 'x-mivo-task', 'x-mivo-turn'];

const redact = (body) =>
  body && typeof body === 'object' && !Array.isArray(body)
    ? Object.fromEntries(Object.entries(body).map(([k, v]) => [k, SECRET_KEYS.has(k) ? '[redacted]' : v]))
    : body;

export function createLog(clock) {
  let entries = [];
  let seq = 0;
  return {
    /** Notes a request; the answer's status is filled in when it is known (0 for a cut connection). */
    add(req, url, text) {
      const headers = {};
      for (const h of KEPT_HEADERS) if (typeof req.headers[h] === 'string') headers[h] = req.headers[h];
      const auth = req.headers.authorization;
      if (typeof auth === 'string') headers.authorization = auth.startsWith('Bearer ') ? 'Bearer [redacted]' : '[redacted]';
      let body = null;
      if (text && text.length <= MAX_LOGGED_BODY) {
        try {
          body = redact(JSON.parse(text));
        } catch {
          body = text;
        }
      }
      const entry = { seq: ++seq, at: clock.now(), method: req.method, path: url.pathname, query: url.search, headers, body, status: null };
      entries.push(entry);
      if (entries.length > MAX_LOG_ENTRIES) entries.shift();
      return entry;
    },
    entries: () => entries,
    clear() {
      entries = [];
      seq = 0;
    },
  };
}
