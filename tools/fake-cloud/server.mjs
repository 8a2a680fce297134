// Loopback fake of the maker's cloud service for tests: account, streamed chat, sync and telemetry,
// plus a control API ("/_control/…") for resets, scripted answers, faults, the clock skew and the
// request log. Listens on 127.0.0.1 only.
//
//   const cloud = await start();           // ephemeral port
//   fetch(`${cloud.base}/v1/auth/methods`);
//   await cloud.close();
import http from 'node:http';
import { createAuth } from './auth.mjs';
import { createChat } from './chat.mjs';
import { createSync } from './sync.mjs';
import { createTelemetry } from './telemetry.mjs';
import { createFaults, control } from './control.mjs';
import { createLog } from './log.mjs';
import { Failure, fail, answerPreflight, parseJsonBody, readBody, sendJson, sendRaw } from './http.mjs';

export const HOST = '127.0.0.1';

function createCloud() {
  const clock = { skewMs: 0, now: () => Date.now() + clock.skewMs };
  const auth = createAuth(clock);
  const cloud = {
    clock,
    auth,
    chat: createChat(auth),
    sync: createSync(clock),
    telemetry: createTelemetry(),
    faults: createFaults(),
    log: createLog(clock),
    reset() {
      clock.skewMs = 0;
      for (const part of [auth, cloud.chat, cloud.sync, cloud.telemetry, cloud.faults]) part.reset();
      cloud.log.clear();
    },
  };
  return cloud;
}

/** The service's paths: "METHOD /path" → handler(ctx) answering the JSON body of a 200. */
const ROUTES = {
  'GET /v1/auth/methods': ({ cloud }) => cloud.auth.methods(),
  'POST /v1/auth/code': ({ cloud, body }) => cloud.auth.requestCode(body),
  'POST /v1/auth/login': ({ cloud, body }) => cloud.auth.login(body),
  'POST /v1/auth/refresh': ({ cloud, body }) => cloud.auth.refresh(body),
  'GET /v1/me': ({ cloud, req }) => cloud.auth.me(cloud.auth.authorize(req)),
  'POST /v1/ai/chat': ({ cloud, req, res, body }) => cloud.chat.handle(req, res, body),
  'POST /v1/sync/push': ({ cloud, req, body }) => cloud.sync.push(cloud.auth.authorize(req), body),
  'GET /v1/sync/pull': ({ cloud, req, url }) => cloud.sync.pull(cloud.auth.authorize(req), url.searchParams),
  'POST /v1/sync/purge': ({ cloud, req }) => cloud.sync.purge(cloud.auth.authorize(req)),
  'POST /v1/telemetry/events': ({ cloud, body }) => cloud.telemetry.events(body),
  'POST /v1/telemetry/crash': ({ cloud, body }) => cloud.telemetry.crash(body),
};
const STREAMED = new Set(['POST /v1/ai/chat']);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function serve(cloud, req, res) {
  const url = new URL(req.url ?? '/', `http://${HOST}`);
  if (req.method === 'OPTIONS') return answerPreflight(req, res);

  const text = await readBody(req);
  if (url.pathname.startsWith('/_control/')) {
    const body = text === '' ? undefined : parseJsonBody(req, text);
    return sendJson(req, res, 200, control(cloud, req.method, url.pathname.slice('/_control/'.length), url, body));
  }

  const entry = cloud.log.add(req, url, text);
  res.on('finish', () => (entry.status = res.statusCode));
  res.on('close', () => entry.status ?? (entry.status = res.writableFinished ? res.statusCode : 0));

  const key = `${req.method} ${url.pathname}`;
  const fault = cloud.faults.take(req.method, url.pathname);
  if (fault) {
    if (fault.delayMs) await sleep(fault.delayMs);
    if (fault.cut) return void req.socket.destroy();
    if (fault.status !== undefined) {
      if (typeof fault.body === 'string') return sendRaw(req, res, fault.status, fault.body);
      return sendJson(req, res, fault.status, fault.body ?? {});
    }
  }

  const route = ROUTES[key];
  if (!route) {
    const known = Object.keys(ROUTES).some((k) => k.endsWith(` ${url.pathname}`));
    throw known ? fail(405, 'METHOD_NOT_ALLOWED', '方法不对') : fail(404, 'NOT_FOUND', '没有这个接口');
  }
  const body = parseJsonBody(req, text);
  const answer = await route({ cloud, req, res, url, body });
  if (!STREAMED.has(key)) sendJson(req, res, 200, answer);
}

/** Starts the fake on 127.0.0.1; `port` 0 (the default) picks a free one. */
export function start({ port = 0 } = {}) {
  const cloud = createCloud();
  const server = http.createServer((req, res) => {
    serve(cloud, req, res).catch((err) => {
      if (res.headersSent || res.destroyed) return void res.destroy();
      if (err instanceof Failure) sendJson(req, res, err.status, err.body);
      else {
        // A fault of the fake itself: say where, so the test that met it can be read (no request data).
        process.stderr.write(`fake-cloud: ${req.method} ${req.url?.split('?')[0]}: ${err?.stack ?? err}\n`);
        sendJson(req, res, 500, { code: 'INTERNAL', message: '内部错误' });
      }
      if (err instanceof Failure && err.status === 413) req.socket.end();
    });
  });
  server.requestTimeout = 30_000;
  server.headersTimeout = 10_000;
  server.maxHeadersCount = 100;
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, HOST, () => {
      const actual = server.address().port;
      resolve({
        port: actual,
        base: `http://${HOST}:${actual}`,
        cloud,
        close: () =>
          new Promise((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      });
    });
  });
}
