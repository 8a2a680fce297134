// HTTP plumbing of the fake model server: failures in the server's {error: {code, message, type}}
// shape, JSON answers, bounded bodies. CORS answers our page's origin and loopback pages only.
import { answerPreflight, corsHeaders } from '../fake-cloud/http.mjs';

export { answerPreflight, corsHeaders };
export const MAX_BODY_BYTES = 8 * 1024 * 1024;

export const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export class LlamaFailure extends Error {
  constructor(status, message, type = 'server_error') {
    super(message);
    this.status = status;
    this.body = { error: { code: status, message, type } };
  }
}

export function sendJson(req, res, status, body) {
  res.writeHead(status, { ...corsHeaders(req), 'content-type': 'application/json; charset=utf-8' });
  res.end(JSON.stringify(body));
}

export function sendRaw(req, res, status, text, type = 'text/plain; charset=utf-8') {
  res.writeHead(status, { ...corsHeaders(req), 'content-type': type });
  res.end(text);
}

/** Reads the request body as text, refusing more than MAX_BODY_BYTES. */
export function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let refused = false;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        if (!refused) reject(new LlamaFailure(413, 'request body too large', 'invalid_request_error'));
        refused = true;
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => refused || resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

export function parseJson(text) {
  if (text === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    throw new LlamaFailure(400, 'request body is not JSON', 'invalid_request_error');
  }
}
