// Loopback stand-in for the local model server (its OpenAI-compatible API): /health, /v1/models and
// /v1/chat/completions with scripted, streamed answers, plus a control API ("/_control/…") for
// scripts, faults, settings and the request log. Listens on 127.0.0.1 only.
//
//   const llama = await start();           // ephemeral port
//   fetch(`${llama.base}/v1/chat/completions`, …);
//   await llama.close();
import http from 'node:http';
import { checkContext, DEFAULT_CTX_SIZE, MAX_SCRIPTED, readReply, replyCompletion, replyPayloads, sharedPrefixTokens, slotContext, validateCompletion } from './chat.mjs';
import { answerPreflight, corsHeaders, isRecord, LlamaFailure, parseJson, readBody, sendJson, sendRaw } from './http.mjs';

export { CONTEXT_EXCEEDED, conservativeTokens, requestTokens, sharedPrefixTokens, slotContext } from './chat.mjs';

export const HOST = '127.0.0.1';
export const MAX_LOG_ENTRIES = 500;
export const MAX_FAULTS = 100;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const bad = (message) => new LlamaFailure(400, message, 'invalid_request_error');

function readFault(rule) {
  if (!isRecord(rule) || typeof rule.path !== 'string' || !rule.path.startsWith('/')) throw bad('fault.path: must start with /');
  if (rule.status !== undefined && !(Number.isInteger(rule.status) && rule.status >= 200 && rule.status <= 599)) throw bad('fault.status: 200 to 599');
  if (rule.delayMs !== undefined && !(Number.isFinite(rule.delayMs) && rule.delayMs >= 0 && rule.delayMs <= 60_000)) throw bad('fault.delayMs: 0 to 60000');
  if (rule.times !== undefined && !(Number.isInteger(rule.times) && rule.times > 0)) throw bad('fault.times: a positive whole number');
  return { path: rule.path, status: rule.status, body: rule.body, delayMs: rule.delayMs ?? 0, cut: rule.cut === true, times: rule.times ?? Infinity };
}

const initialConfig = (options) => ({
  apiKey: options.apiKey ?? null,
  loading: false,
  model: options.model ?? 'mivo-local.gguf',
  ctxSize: options.ctxSize ?? DEFAULT_CTX_SIZE,
  parallel: options.parallel ?? 1,
  kvUnified: options.kvUnified ?? false,
  // How long the program run as the server (cli.mjs) keeps going after SIGTERM, as a real server
  // finishing a generation before it ends.
  windDownMs: 0,
});

function createState(options) {
  const state = {
    config: initialConfig(options),
    scripted: [],
    standing: [],
    faults: [],
    log: [],
    seq: 0,
    slotPrompt: null,
    reset() {
      state.config = initialConfig(options);
      state.scripted = [];
      state.standing = [];
      state.faults = [];
      state.log = [];
      state.seq = 0;
      state.slotPrompt = null;
    },
    takeFault(path) {
      const rule = state.faults.find((r) => r.path === path);
      if (!rule) return null;
      rule.times -= 1;
      if (rule.times <= 0) state.faults = state.faults.filter((r) => r !== rule);
      return rule;
    },
  };
  return state;
}

function control(state, method, name, url, body) {
  switch (`${method} ${name}`) {
    case 'POST reset':
      state.reset();
      return { ok: true };
    case 'POST chat':
      if (!Array.isArray(body?.replies)) throw bad('replies: need a list');
      for (const r of body.replies) {
        if (state.scripted.length >= MAX_SCRIPTED) throw bad(`at most ${MAX_SCRIPTED} queued replies`);
        state.scripted.push(readReply(r));
      }
      return { queued: state.scripted.length };
    case 'DELETE chat':
      state.scripted = [];
      return { ok: true };
    case 'POST standing': {
      if (typeof body?.match !== 'string' || body.match === '') throw bad('standing.match: a text to look for');
      if (state.standing.length >= MAX_SCRIPTED) throw bad(`at most ${MAX_SCRIPTED} standing replies`);
      if (body.singleToken !== undefined && typeof body.singleToken !== 'boolean') throw bad('standing.singleToken: true or false');
      state.standing.push({ match: body.match, reply: readReply(body.reply), singleToken: body.singleToken === true });
      return { standing: state.standing.length };
    }
    case 'POST faults': {
      const list = Array.isArray(body?.faults) ? body.faults : [body];
      for (const r of list) {
        if (state.faults.length >= MAX_FAULTS) throw bad(`at most ${MAX_FAULTS} faults`);
        state.faults.push(readFault(r));
      }
      return { faults: state.faults.length };
    }
    case 'DELETE faults':
      state.faults = [];
      return { ok: true };
    case 'POST config': {
      if (!isRecord(body)) throw bad('config: need an object');
      const unknown = Object.keys(body).filter((k) => !(k in state.config));
      if (unknown.length > 0) throw bad(`unknown settings: ${unknown.join(', ')}`);
      if (body.apiKey !== undefined && body.apiKey !== null && typeof body.apiKey !== 'string') throw bad('apiKey: a text or null');
      if (body.ctxSize !== undefined && !(Number.isInteger(body.ctxSize) && body.ctxSize > 0)) throw bad('ctxSize: a positive whole number');
      if (body.parallel !== undefined && !(Number.isInteger(body.parallel) && body.parallel > 0)) throw bad('parallel: a positive whole number');
      if (body.kvUnified !== undefined && typeof body.kvUnified !== 'boolean') throw bad('kvUnified: true or false');
      if (body.windDownMs !== undefined && !(Number.isInteger(body.windDownMs) && body.windDownMs >= 0)) throw bad('windDownMs: a whole number of milliseconds');
      Object.assign(state.config, body);
      return { config: { ...state.config, apiKey: state.config.apiKey ? '[set]' : null } };
    }
    case 'GET log': {
      const path = url.searchParams.get('path');
      return { requests: state.log.filter((e) => !path || e.path === path) };
    }
    case 'DELETE log':
      state.log = [];
      return { ok: true };
    default:
      throw new LlamaFailure(404, `no control path ${method} ${name}`, 'not_found_error');
  }
}

function note(state, req, url, text) {
  let body = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    body = text;
  }
  const headers = {};
  for (const h of ['content-type', 'origin']) if (typeof req.headers[h] === 'string') headers[h] = req.headers[h];
  if (typeof req.headers.authorization === 'string') headers.authorization = '[redacted]';
  const entry = { seq: ++state.seq, method: req.method, path: url.pathname, headers, body, status: null };
  state.log.push(entry);
  if (state.log.length > MAX_LOG_ENTRIES) state.log.shift();
  return entry;
}

function checkKey(state, req) {
  const key = state.config.apiKey;
  if (!key) return;
  const auth = req.headers.authorization;
  if (auth !== `Bearer ${key}`) throw new LlamaFailure(401, 'Invalid API Key', 'authentication_error');
}

async function completions(state, req, res, body, entry) {
  checkKey(state, req);
  if (state.config.loading) throw new LlamaFailure(503, 'Loading model', 'unavailable_error');
  const { lastUser } = validateCompletion(body);
  // What one request may take: the slot's share of the context, and the prompt's count of it.
  entry.nCtx = slotContext(state.config);
  const promptTokens = checkContext(body, entry.nCtx, entry);
  // The slot keeps the last prompt it read (the app starts the server with one slot); a request that
  // does not turn the cache off reads only what differs from it. The prompt stays however few tokens
  // the request asked for (one, to warm the cache, as well). What was generated after it is not
  // counted: the real server keeps that too, but the next request's copy of a reply need not tokenize
  // the same, so counting only the prompt never claims more than the server reuses.
  entry.cachedTokens = state.slotPrompt && body.cache_prompt !== false ? sharedPrefixTokens(state.slotPrompt, body) : 0;
  state.slotPrompt = body;
  // A request for a single token warms the cache; the client throws its answer away. It takes no
  // queued reply, which a test scripts for the answers the app reads, and only standing replies meant for it.
  const warmUp = body.max_tokens === 1;
  const standing = state.standing.find((r) => r.singleToken === warmUp && lastUser.includes(r.match));
  const reply = standing ? standing.reply : ((warmUp ? undefined : state.scripted.shift()) ?? { text: `收到:${lastUser}` });
  if (reply.delayMs) await sleep(reply.delayMs);
  if (reply.status) {
    if (typeof reply.body === 'string') return sendRaw(req, res, reply.status, reply.body);
    return sendJson(req, res, reply.status, reply.body ?? new LlamaFailure(reply.status, 'scripted failure').body);
  }
  const context = {
    model: state.config.model,
    promptTokens,
    includeUsage: body.stream_options?.include_usage === true,
    ...(Number.isInteger(body.max_tokens) && body.max_tokens > 0 ? { maxTokens: body.max_tokens } : {}),
  };
  if (body.stream !== true) {
    const answer = replyCompletion(reply, context);
    return sendJson(req, res, answer.error ? 500 : 200, answer);
  }
  const payloads = replyPayloads(reply, context);
  res.writeHead(200, { ...corsHeaders(req), 'content-type': 'text/event-stream', 'cache-control': 'no-cache', connection: 'keep-alive' });
  res.flushHeaders(); // the answer begins now, even when the first token is held back
  // Each event is flushed before the next step, so a scripted cut happens after exactly what was sent.
  const write = (text) => new Promise((done) => res.write(text, () => done()));
  if (reply.firstTokenDelayMs) await sleep(reply.firstTokenDelayMs);
  let sent = 0;
  for (const payload of payloads) {
    if (res.destroyed) return;
    if (reply.cutAfter !== undefined && sent >= reply.cutAfter) break;
    if (reply.malformedAt === sent) await write('data: {"choices":[{"delta":{"content":"broken\n\n');
    await write(`data: ${JSON.stringify(payload)}\n\n`);
    sent += 1;
    if (reply.chunkDelayMs) await sleep(reply.chunkDelayMs);
  }
  if (reply.cutAfter !== undefined) return void req.socket.destroy();
  if (!reply.error) await write('data: [DONE]\n\n');
  res.end();
}

const ROUTES = {
  'GET /health': ({ state }) => {
    if (state.config.loading) throw new LlamaFailure(503, 'Loading model', 'unavailable_error');
    return { status: 'ok' };
  },
  'GET /v1/models': ({ state, req }) => {
    checkKey(state, req);
    return { object: 'list', data: [{ id: state.config.model, object: 'model', created: 0, owned_by: 'fake-llama' }] };
  },
  'POST /v1/chat/completions': ({ state, req, res, body, entry }) => completions(state, req, res, body, entry),
};
const STREAMED = new Set(['POST /v1/chat/completions']);

async function serve(state, req, res) {
  const url = new URL(req.url ?? '/', `http://${HOST}`);
  if (req.method === 'OPTIONS') return answerPreflight(req, res);
  const text = await readBody(req);
  if (url.pathname.startsWith('/_control/')) {
    return sendJson(req, res, 200, control(state, req.method, url.pathname.slice('/_control/'.length), url, parseJson(text)));
  }
  const entry = note(state, req, url, text);
  res.on('finish', () => (entry.status = res.statusCode));
  res.on('close', () => entry.status ?? (entry.status = res.writableFinished ? res.statusCode : 0));

  const fault = state.takeFault(url.pathname);
  if (fault) {
    if (fault.delayMs) await sleep(fault.delayMs);
    if (fault.cut) return void req.socket.destroy();
    if (fault.status !== undefined) {
      if (typeof fault.body === 'string') return sendRaw(req, res, fault.status, fault.body);
      return sendJson(req, res, fault.status, fault.body ?? new LlamaFailure(fault.status, 'injected fault').body);
    }
  }
  const key = `${req.method} ${url.pathname}`;
  const route = ROUTES[key];
  if (!route) throw new LlamaFailure(404, 'File Not Found', 'not_found_error');
  const answer = await route({ state, req, res, body: parseJson(text), entry });
  if (!STREAMED.has(key)) sendJson(req, res, 200, answer);
}

/**
 * Starts the fake on 127.0.0.1; `port` 0 (the default) picks a free one. `apiKey` makes requests need
 * it; `ctxSize` is the context in tokens ("-c"; 4096 when not given, as the real server); `parallel`
 * the number of slots ("-np"), which share the context out unless `kvUnified` ("--kv-unified").
 */
export function start({ port = 0, apiKey, model, ctxSize, parallel, kvUnified } = {}) {
  const state = createState({ apiKey, model, ctxSize, parallel, kvUnified });
  const server = http.createServer((req, res) => {
    serve(state, req, res).catch((err) => {
      if (res.headersSent || res.destroyed) return void res.destroy();
      if (err instanceof LlamaFailure) return sendJson(req, res, err.status, err.body);
      process.stderr.write(`fake-llama: ${req.method} ${req.url?.split('?')[0]}: ${err?.stack ?? err}\n`);
      sendJson(req, res, 500, new LlamaFailure(500, 'internal error').body);
    });
  });
  server.requestTimeout = 30_000;
  server.headersTimeout = 10_000;
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, HOST, () => {
      const actual = server.address().port;
      resolve({
        port: actual,
        base: `http://${HOST}:${actual}`,
        state,
        close: () =>
          new Promise((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      });
    });
  });
}
