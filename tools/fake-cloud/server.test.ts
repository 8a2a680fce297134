// @vitest-environment node
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { firstLine } from '../firstLine';
import { startFake, type Client } from './harness';
import type { FakeCloud } from './server.mjs';

let fake: FakeCloud;
let client: Client;
beforeAll(async () => ({ fake, client } = await startFake()));
afterAll(() => fake.close());
beforeEach(() => client.control('reset', {}));

const preflight = (origin: string, headers: string, method = 'POST') =>
  fetch(`${fake.base}/v1/ai/chat`, {
    method: 'OPTIONS',
    headers: { origin, 'access-control-request-method': method, 'access-control-request-headers': headers },
  });

describe('listening', () => {
  it('binds 127.0.0.1 on the port it reports', () => {
    expect(fake.base).toBe(`http://127.0.0.1:${fake.port}`);
    expect(fake.port).toBeGreaterThan(0);
  });
});

describe('CORS', () => {
  it('answers a preflight of our origin with our headers', async () => {
    const res = await preflight('app://localhost', 'content-type,authorization,x-mivo-task,x-mivo-turn,x-request-id');
    expect(res.status).toBe(204);
    expect(res.headers.get('access-control-allow-origin')).toBe('app://localhost');
    expect(res.headers.get('access-control-allow-headers')).toBe('content-type, authorization, x-mivo-task, x-mivo-turn, x-request-id');
    expect(res.headers.get('access-control-allow-methods')).toContain('POST');
  });

  it.each([
    ['a foreign origin', 'https://evil.example', 'content-type', 'POST'],
    ['a header we do not use', 'app://localhost', 'content-type,x-other', 'POST'],
    ['a method we do not use', 'app://localhost', 'content-type', 'DELETE'],
  ])('refuses a preflight with %s', async (_name, origin, headers, method) => {
    const res = await preflight(origin, headers, method);
    expect(res.headers.get('access-control-allow-origin')).toBeNull();
    expect(res.headers.get('access-control-allow-headers')).toBeNull();
  });

  it('echoes the origin on answers, failures included, and the request id', async () => {
    const ok = await fetch(`${fake.base}/v1/auth/methods`, { headers: { origin: 'app://localhost', 'x-request-id': 'r-1' } });
    expect(ok.headers.get('access-control-allow-origin')).toBe('app://localhost');
    expect(ok.headers.get('x-request-id')).toBe('r-1');
    const denied = await fetch(`${fake.base}/v1/me`, { headers: { origin: 'http://127.0.0.1:5173' } });
    expect(denied.status).toBe(401);
    expect(denied.headers.get('access-control-allow-origin')).toBe('http://127.0.0.1:5173');
  });
});

describe('common failures', () => {
  it.each([
    ['an unknown path', '/v1/nothing', { method: 'GET' }, 404, 'NOT_FOUND'],
    ['a wrong method', '/v1/auth/methods', { method: 'POST', body: {} }, 405, 'METHOD_NOT_ALLOWED'],
    ['a body that is not JSON', '/v1/auth/code', { body: '{nope' }, 400, 'BAD_REQUEST'],
    ['a body not declared as JSON', '/v1/auth/code', { body: '{}', headers: { 'content-type': 'text/plain' } }, 415, 'BAD_REQUEST'],
    ['a body over 1 MiB', '/v1/telemetry/events', { body: 'x'.repeat(1024 * 1024 + 1) }, 413, 'PAYLOAD_TOO_LARGE'],
  ])('%s', async (_name, path, init, status, code) => {
    const answer = await client.call(path, init as never);
    expect(answer.status).toBe(status);
    expect(answer.body.code).toBe(code);
  });
});

describe('telemetry paths', () => {
  const events = (n: number) => Array.from({ length: n }, (_, i) => ({ name: 'perf_ui', ts: i, props: { kind: 'view', ms: i } }));
  it.each([
    ['a batch', '/v1/telemetry/events', { anonId: 'k3j2', version: '0.2.0', events: events(100) }, 200],
    ['an event without props', '/v1/telemetry/events', { anonId: 'k3j2', version: '0.2.0', events: [{ name: 'native_drain_failed', ts: 1 }] }, 200],
    ['more than 100 events', '/v1/telemetry/events', { anonId: 'k3j2', version: '0.2.0', events: events(101) }, 400],
    ['no anonymous id', '/v1/telemetry/events', { version: '0.2.0', events: events(1) }, 400],
    ['a crash', '/v1/telemetry/crash', { kind: 'crash', message: 'TypeError', stack: ' at f (a.js:1:1)', version: '0.2.0', ts: 1 }, 200],
    ['an ai error without stack', '/v1/telemetry/crash', { kind: 'ai_error', message: 'unlabeled', version: '0.2.0', ts: 1 }, 200],
    ['an unknown crash kind', '/v1/telemetry/crash', { kind: 'oops', message: 'x', version: '0.2.0', ts: 1 }, 400],
    ['a stack over 2000 characters', '/v1/telemetry/crash', { kind: 'crash', message: 'x', stack: 'a'.repeat(2001), version: '0.2.0', ts: 1 }, 400],
  ])('%s → %d', async (_name, path, body, status) => {
    expect((await client.call(path, { body })).status).toBe(status);
  });

  it('keeps what it accepted for the tests to read', async () => {
    await client.call('/v1/telemetry/events', { body: { anonId: 'k3j2', version: '0.2.0', events: events(2) } });
    await client.call('/v1/telemetry/crash', { body: { kind: 'crash', message: 'TypeError', version: '0.2.0', ts: 5 } });
    const dump = await client.control('telemetry');
    expect(dump.batches).toEqual([{ anonId: 'k3j2', version: '0.2.0', events: events(2) }]);
    expect(dump.crashes).toEqual([{ kind: 'crash', message: 'TypeError', version: '0.2.0', ts: 5 }]);
  });
});

describe('faults', () => {
  it('answers a scripted status and body for the given number of times, then the real answer', async () => {
    await client.control('faults', {
      faults: [
        { path: '/v1/auth/methods', status: 503, body: { code: 'GATEWAY_UNAVAILABLE', message: '维护中' }, times: 2 },
        { path: '/v1/me', status: 500, body: 'plain text' },
      ],
    });
    expect((await client.call('/v1/auth/methods')).status).toBe(503);
    expect((await client.call('/v1/auth/methods')).body).toEqual({ code: 'GATEWAY_UNAVAILABLE', message: '维护中' });
    expect((await client.call('/v1/auth/methods')).status).toBe(200);
    expect(await client.call('/v1/me')).toMatchObject({ status: 500, body: 'plain text' });
    expect(await client.call('/v1/me')).toMatchObject({ status: 500 }); // without `times`, until cleared
    await client.control('faults', undefined, 'DELETE');
    expect((await client.call('/v1/me')).status).toBe(401);
  });

  it('cuts the connection, only for the given method', async () => {
    await client.control('faults', { path: '/v1/auth/code', method: 'POST', cut: true, times: 1 });
    expect((await client.call('/v1/auth/methods')).status).toBe(200);
    await expect(client.call('/v1/auth/code', { body: { phone: '13812345678' } })).rejects.toThrow();
    expect((await client.call('/v1/auth/code', { body: { phone: '13812345678' } })).status).toBe(200);
  });

  it('delays, then gives the real answer', async () => {
    await client.control('faults', { path: '/v1/auth/methods', delayMs: 150, times: 1 });
    const t = Date.now();
    expect((await client.call('/v1/auth/methods')).status).toBe(200);
    expect(Date.now() - t).toBeGreaterThanOrEqual(140);
  });

  it.each([
    [{ path: '/_control/reset', status: 500 }],
    [{ path: '/v1/me', status: 99 }],
    [{ path: '/v1/me', delayMs: 600_000 }],
    [{ path: '/v1/me', times: 0 }],
  ])('refuses the rule %j', async (rule) => {
    expect((await client.call('/_control/faults', { body: rule })).status).toBe(400);
  });
});

describe('request log', () => {
  it('notes method, path, query, headers and body, without tokens or codes, and the status', async () => {
    const { accessToken, refreshToken } = await client.login('13812345678');
    await client.call('/v1/auth/refresh', { body: { refreshToken } });
    await client.call('/v1/sync/pull?since=0&limit=5', { token: accessToken, headers: { 'x-request-id': 'r-9' } });
    await client.control('faults', { path: '/v1/me', cut: true });
    await client.call('/v1/me').catch(() => {});
    const { requests } = await client.control('log');
    expect(requests.map((r: any) => [r.method, r.path, r.status])).toEqual([
      ['POST', '/v1/auth/code', 200],
      ['POST', '/v1/auth/login', 200],
      ['POST', '/v1/auth/refresh', 200],
      ['GET', '/v1/sync/pull', 200],
      ['GET', '/v1/me', 0],
    ]);
    expect(requests[1].body).toEqual({ phone: '13812345678', code: '[redacted]' });
    expect(requests[2].body).toEqual({ refreshToken: '[redacted]' });
    expect(requests[3]).toMatchObject({ query: '?since=0&limit=5', headers: { authorization: 'Bearer [redacted]', 'x-request-id': 'r-9' } });
    expect(JSON.stringify(requests)).not.toContain(accessToken.split('.')[2]);
    const filtered = await client.control('log?path=/v1/sync/pull');
    expect(filtered.requests).toHaveLength(1);
  });

  it('keeps only the newest 1000 requests', async () => {
    // A thousand noted in the process, as the server notes each (a thousand HTTP round trips take
    // longer than a test may on a busy machine); the last ten come over HTTP and push the oldest out.
    const log = fake.cloud.log as { add(req: unknown, url: URL, text: string): unknown };
    for (let i = 0; i < 1000; i++) log.add({ method: 'GET', headers: {} }, new URL('/v1/me', fake.base), '');
    await Promise.all(Array.from({ length: 10 }, () => client.call('/v1/auth/methods')));
    const { requests } = await client.control('log');
    expect(requests).toHaveLength(1000);
    expect(requests[0].seq).toBe(11);
    expect(requests.slice(-10).map((e: { path: string; status: number }) => `${e.path} ${e.status}`)).toEqual(Array(10).fill('/v1/auth/methods 200'));
  });
});

describe('command line', () => {
  const cli = fileURLToPath(new URL('./cli.mjs', import.meta.url));
  const gone = async (pid: number) => {
    for (let i = 0; i < 50; i++) {
      try {
        process.kill(pid, 0);
      } catch {
        return true;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    return false;
  };

  it('prints its port and ends when its standard input closes', async () => {
    const child = spawn(process.execPath, [cli], { stdio: ['pipe', 'pipe', 'inherit'] });
    const { port, base } = JSON.parse(await firstLine(child.stdout!));
    expect(base).toBe(`http://127.0.0.1:${port}`);
    expect((await fetch(`${base}/v1/auth/methods`)).status).toBe(200);
    const exited = new Promise((r) => child.on('exit', r));
    child.stdin!.end();
    expect(await exited).toBe(0);
  });

  it('ends when its parent exits', async () => {
    // The parent passes the fake's first line on and stays until the fake has answered once, then
    // exits; the fake's standard input is not a pipe.
    const relay = `const c = require('node:child_process').spawn(process.execPath, [${JSON.stringify(cli)}], { stdio: ['ignore', 'pipe', 'inherit'] });
      c.stdout.once('data', (d) => process.stdout.write(d));
      process.stdin.once('data', () => process.exit(0));`;
    const parent = spawn(process.execPath, ['-e', relay], { stdio: ['pipe', 'pipe', 'inherit'] });
    const { base } = JSON.parse(await firstLine(parent.stdout!));
    expect((await fetch(`${base}/v1/auth/methods`)).status).toBe(200);
    parent.stdin!.write('go\n');
    await new Promise((r) => parent.on('exit', r));
    await expect
      .poll(async () => fetch(`${base}/v1/auth/methods`).then(() => 'up', () => 'down'), { timeout: 10_000, interval: 200 })
      .toBe('down');
  });
});
