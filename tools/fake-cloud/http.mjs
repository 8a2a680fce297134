// HTTP plumbing shared by the handlers: failures, JSON answers, bounded bodies, CORS.

export const MAX_BODY_BYTES = 1024 * 1024;

/** A failure answer in the service's shape: {code, message, ...extra}. */
export class Failure extends Error {
  constructor(status, code, message, extra = {}) {
    super(message);
    this.status = status;
    this.body = { code, message, ...extra };
  }
}
export const fail = (status, code, message, extra) => new Failure(status, code, message, extra);

// Our page's origin, and loopback pages (the browser tests serve the built front end on 127.0.0.1).
const ORIGIN_RE = /^(app:\/\/localhost|https?:\/\/(127\.0\.0\.1|localhost)(:\d{1,5})?)$/;
const ALLOWED_HEADER_RE = /^(authorization|content-type|x-request-id|x-mivo-[a-z0-9-]+)$/;

export function corsHeaders(req) {
  const origin = req.headers.origin;
  if (!origin || !ORIGIN_RE.test(origin)) return {};
  return {
    'access-control-allow-origin': origin,
    'access-control-expose-headers': 'x-request-id',
    vary: 'Origin',
  };
}

/** Answers a CORS preflight: only our methods and headers pass. */
export function answerPreflight(req, res) {
  const cors = corsHeaders(req);
  const asked = String(req.headers['access-control-request-headers'] ?? '')
    .split(',')
    .map((h) => h.trim().toLowerCase())
    .filter(Boolean);
  const allowed = asked.filter((h) => ALLOWED_HEADER_RE.test(h));
  const method = String(req.headers['access-control-request-method'] ?? '');
  const ok = cors['access-control-allow-origin'] && ['GET', 'POST'].includes(method) && allowed.length === asked.length;
  res.writeHead(204, ok
    ? {
        ...cors,
        'access-control-allow-methods': 'GET, POST',
        'access-control-allow-headers': allowed.join(', ') || 'content-type',
        'access-control-max-age': '600',
      }
    : { vary: 'Origin' });
  res.end();
}

export function sendJson(req, res, status, body) {
  const text = JSON.stringify(body);
  const headers = { ...corsHeaders(req), 'content-type': 'application/json; charset=utf-8' };
  const rid = req.headers['x-request-id'];
  if (typeof rid === 'string' && rid.length <= 128) headers['x-request-id'] = rid;
  res.writeHead(status, headers);
  res.end(text);
}

/** A raw answer (scripted faults may send a body that is not JSON). */
export function sendRaw(req, res, status, text, type = 'text/plain; charset=utf-8') {
  res.writeHead(status, { ...corsHeaders(req), 'content-type': type });
  res.end(text);
}

/** Reads the request body as text, refusing more than MAX_BODY_BYTES. */
export function readBody(req) {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers['content-length']);
    if (declared > MAX_BODY_BYTES) return reject(fail(413, 'PAYLOAD_TOO_LARGE', '请求体太大'));
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(fail(413, 'PAYLOAD_TOO_LARGE', '请求体太大'));
        req.pause();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

/** The parsed JSON body; an empty body reads as undefined. Bodies must be declared as JSON. */
export function parseJsonBody(req, text) {
  if (text === '') return undefined;
  const type = String(req.headers['content-type'] ?? '');
  if (!/^application\/json\b/i.test(type)) throw fail(415, 'BAD_REQUEST', 'content-type 必须是 application/json');
  try {
    return JSON.parse(text);
  } catch {
    throw fail(400, 'BAD_REQUEST', '请求体不是 JSON');
  }
}

export const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
