// @vitest-environment node
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { firstLine } from '../firstLine';
import { ssePayloads } from '../fake-cloud/harness';
import { startLlama, type LlamaControl } from './harness';
import type { FakeLlama } from './server.mjs';

let llama: FakeLlama;
let control: LlamaControl;
beforeAll(async () => ({ llama, control } = await startLlama()));
afterAll(() => llama.close());
beforeEach(() => control.control('reset', {}));

const complete = (body: unknown, headers: Record<string, string> = {}) =>
  fetch(`${llama.base}/v1/chat/completions`, { method: 'POST', headers: { 'content-type': 'application/json', ...headers }, body: JSON.stringify(body) });
const streamed = (messages: unknown[], extra: Record<string, unknown> = {}) =>
  complete({ model: 'local', messages, stream: true, stream_options: { include_usage: true }, ...extra });
const user = (content: string) => ({ role: 'user', content });

describe('health and models', () => {
  it('answers health on 127.0.0.1, and 503 while the model loads', async () => {
    expect(llama.base).toBe(`http://127.0.0.1:${llama.port}`);
    expect(await (await fetch(`${llama.base}/health`)).json()).toEqual({ status: 'ok' });
    await control.control('config', { loading: true });
    const loading = await fetch(`${llama.base}/health`);
    expect(loading.status).toBe(503);
    expect((await loading.json()).error).toMatchObject({ code: 503, type: 'unavailable_error' });
  });

  it('lets our page call it across origins, and no other page', async () => {
    const preflight = (origin: string) =>
      fetch(`${llama.base}/v1/chat/completions`, {
        method: 'OPTIONS',
        headers: { origin, 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type' },
      });
    const ours = await preflight('app://localhost');
    expect(ours.status).toBe(204);
    expect(ours.headers.get('access-control-allow-origin')).toBe('app://localhost');
    expect((await preflight('https://evil.example')).headers.get('access-control-allow-origin')).toBeNull();
    const answer = await complete({ messages: [user('x')], stream: true }, { origin: 'app://localhost' });
    expect(answer.headers.get('access-control-allow-origin')).toBe('app://localhost');
    await answer.text();
  });

  it('lists its model', async () => {
    const list = await (await fetch(`${llama.base}/v1/models`)).json();
    expect(list.data.map((m: { id: string }) => m.id)).toEqual(['mivo-local.gguf']);
  });
});

describe('completions', () => {
  it('streams an echo, the finish, the usage chunk and [DONE]', async () => {
    const res = await streamed([user('明天开会')]);
    expect(res.headers.get('content-type')).toMatch(/^text\/event-stream/);
    const payloads = ssePayloads(await res.text());
    const text = payloads.map((p) => p.choices?.[0]?.delta?.content ?? '').join('');
    expect(text).toBe('收到:明天开会');
    expect(payloads.at(-1)).toBe('[DONE]');
    const usage = payloads.at(-2);
    expect(usage.choices).toEqual([]);
    expect(usage.usage.total_tokens).toBe(usage.usage.prompt_tokens + usage.usage.completion_tokens);
    expect(payloads.find((p) => p.choices?.[0]?.finish_reason)?.choices[0].finish_reason).toBe('stop');
  });

  it('sends no usage chunk unless asked', async () => {
    const payloads = ssePayloads(await (await complete({ messages: [user('x')], stream: true })).text());
    expect(payloads.some((p) => p.usage)).toBe(false);
  });

  it('plays scripted tool calls: split arguments, a late id, no id', async () => {
    await control.script({
      parts: [
        { text: '好' },
        { toolCall: { id: 'c-late', name: 'item', arguments: { action: 'create' }, idLater: true, argPieces: 3 } },
        { toolCall: { name: 'goal', arguments: '{"a":1}', noId: true } },
      ],
    });
    const payloads = ssePayloads(await (await streamed([user('x')])).text());
    const entries = payloads.flatMap((p) => p.choices?.[0]?.delta?.tool_calls ?? []);
    expect(entries[0]).toMatchObject({ index: 0, function: { name: 'item', arguments: '' } });
    expect(entries[0].id).toBeUndefined();
    expect(entries.filter((e: any) => e.index === 0).map((e: any) => e.function.arguments).join('')).toBe('{"action":"create"}');
    expect(entries.filter((e: any) => e.index === 0).at(-1).id).toBe('c-late');
    expect(entries.filter((e: any) => e.index === 1).every((e: any) => e.id === undefined)).toBe(true);
    expect(payloads.find((p) => p.choices?.[0]?.finish_reason)?.choices[0].finish_reason).toBe('tool_calls');
  });

  it('answers requests that carry a standing reply’s text with it, ahead of the queue and every time', async () => {
    await control.script({ text: '排队的' });
    await control.standing('压缩成摘要', { text: '摘要' });
    const answer = async (text: string) => ssePayloads(await (await streamed([user(text)])).text()).map((p) => p.choices?.[0]?.delta?.content ?? '').join('');
    expect([await answer('请压缩成摘要'), await answer('你好'), await answer('再压缩成摘要一次'), await answer('你好')]).toEqual(['摘要', '排队的', '摘要', '收到:你好']);
    await expect(control.standing('', { text: 'x' })).rejects.toThrow(/standing.match/);
  });

  it('answers a single-token request (a cache warm-up) without using up the queue, from standing replies meant for it only', async () => {
    await control.script({ text: '排队的' });
    await control.standing('你好', { text: '普通' });
    const answer = async (text: string, extra: Record<string, unknown> = {}) =>
      ssePayloads(await (await streamed([user(text)], extra)).text()).map((p) => p.choices?.[0]?.delta?.content ?? '').join('');
    expect(await answer('你好', { max_tokens: 1 })).toBe('收');
    await control.standing('你好', { status: 500 }, { singleToken: true });
    const failed = await streamed([user('你好')], { max_tokens: 1 });
    expect(failed.status).toBe(500);
    expect([await answer('你好'), await answer('别的')]).toEqual(['普通', '排队的']);
    await expect(control.standing('你好', { text: 'x' }, { singleToken: 'yes' as never })).rejects.toThrow(/singleToken/);
  });

  it('answers without streaming when not asked to stream', async () => {
    await control.script({ text: '你好', toolCalls: [{ id: 'c1', name: 'goal', arguments: { n: 1 } }] });
    const body = await (await complete({ messages: [user('x')] })).json();
    expect(body.choices[0]).toMatchObject({ finish_reason: 'tool_calls', message: { content: '你好', tool_calls: [{ id: 'c1', function: { name: 'goal', arguments: '{"n":1}' } }] } });
  });

  it.each([
    ['no messages', { messages: [] }, /messages/],
    ['a system message that is not first', { messages: [user('a'), { role: 'system', content: 's' }] }, /system message must come first/],
    ['an assistant message with neither content nor calls', { messages: [user('a'), { role: 'assistant', content: null }, user('b')] }, /needs content or tool_calls/],
    ['an empty tool_calls list', { messages: [user('a'), { role: 'assistant', content: 'x', tool_calls: [] }, user('b')] }, /non-empty list/],
    [
      'a call without its result',
      { messages: [user('a'), { role: 'assistant', content: null, tool_calls: [{ id: 'c1', type: 'function', function: { name: 'g', arguments: '{}' } }] }, user('b')] },
      /c1 have no tool message/,
    ],
    ['a result of no call', { messages: [user('a'), { role: 'tool', tool_call_id: 'zz', content: 'r' }] }, /answers no open tool call/],
    [
      'arguments that are not JSON',
      { messages: [user('a'), { role: 'assistant', content: null, tool_calls: [{ id: 'c1', type: 'function', function: { name: 'g', arguments: '{' } }] }] },
      /not JSON/,
    ],
    ['an unknown role', { messages: [{ role: 'robot', content: 'x' }] }, /role/],
  ])('refuses %s with 400 in the server error shape', async (_n, body, pattern) => {
    const res = await complete(body);
    expect(res.status).toBe(400);
    const { error } = await res.json();
    expect(error.type).toBe('invalid_request_error');
    expect(error.message).toMatch(pattern);
  });

  it('takes a well-formed conversation with answered calls', async () => {
    const res = await streamed([
      { role: 'system', content: '你是米沃' },
      user('a'),
      { role: 'assistant', content: null, tool_calls: [{ id: 'c1', type: 'function', function: { name: 'g', arguments: '{}' } }] },
      { role: 'tool', tool_call_id: 'c1', content: 'ok' },
      user('b'),
    ]);
    expect(res.status).toBe(200);
  });
});

describe('the context size', () => {
  const overflowOf = async (res: Response) => ({ status: res.status, error: (await res.json()).error });

  it('refuses a prompt that fills its context with the real server’s answer, and keeps the script for the next request', async () => {
    await control.control('config', { ctxSize: 40 });
    await control.script({ text: '好' });
    // 6 for the message markers, then 34 Chinese characters: 40 tokens, not a single one left to answer with.
    const full = await overflowOf(await streamed([user('啊'.repeat(34))]));
    expect(full).toEqual({
      status: 400,
      error: { code: 400, message: 'the request exceeds the available context size, try increasing it', type: 'exceed_context_size_error', n_prompt_tokens: 40, n_ctx: 40 },
    });
    // ASCII counts a token per three characters: 33 Chinese characters and 3 letters are 40 again.
    expect((await overflowOf(await streamed([user('啊'.repeat(33) + 'abc')]))).status).toBe(400);
    const fits = ssePayloads(await (await streamed([user('啊'.repeat(33))])).text());
    expect(fits.map((p) => p.choices?.[0]?.delta?.content ?? '').join('')).toBe('好');
    expect(fits.find((p) => p.usage).usage.prompt_tokens).toBe(39);
  });

  it('counts the tools and the tool calls of the conversation too', async () => {
    const tools = [{ type: 'function', function: { name: 'item', description: '日程', parameters: { type: 'object' } } }];
    const call = { id: 'c1', type: 'function', function: { name: 'item', arguments: '{"title":"周会"}' } };
    const body = { messages: [user('a'), { role: 'assistant', content: null, tool_calls: [call] }, { role: 'tool', tool_call_id: 'c1', content: '好了' }], tools };
    const { requestTokens, conservativeTokens } = await import('./server.mjs');
    const expected = conservativeTokens(JSON.stringify(tools)) + 6 + 1 + 6 + conservativeTokens(JSON.stringify([call])) + 6 + 2;
    expect(requestTokens(body)).toBe(expected);
    await control.control('config', { ctxSize: expected });
    expect((await complete(body)).status).toBe(400);
    await control.control('config', { ctxSize: expected + 1 });
    expect((await complete(body)).status).toBe(200);
  });
});

describe('slots', () => {
  it.each<[string, Record<string, unknown>, number]>([
    ['one slot holds the whole context', { ctxSize: 400, parallel: 1 }, 400],
    ['four slots share it out', { ctxSize: 400, parallel: 4 }, 100],
    ['a unified cache lets each slot reach all of it', { ctxSize: 400, parallel: 4, kvUnified: true }, 400],
  ])('%s', async (_n, config, perRequest) => {
    await control.control('config', config);
    // 6 for the markers: a prompt of perRequest - 1 tokens fits, one of perRequest does not.
    const ask = (tokens: number) => streamed([user('啊'.repeat(tokens - 6))]).then(async (r) => (await r.text(), r.status));
    expect([await ask(perRequest - 1), await ask(perRequest)]).toEqual([200, 400]);
    const log = await control.requests();
    expect(log.map((e) => [e.promptTokens, e.nCtx])).toEqual([
      [perRequest - 1, perRequest],
      [perRequest, perRequest],
    ]);
  });
});

describe('the previous prompt’s cache', () => {
  const system = { role: 'system', content: '你是米沃' };
  const tools = [{ type: 'function', function: { name: 'item', description: '日程', parameters: { type: 'object' } } }];
  const reused = async (...bodies: Array<Record<string, unknown>>) => {
    for (const b of bodies) await (await streamed(b.messages as unknown[], { tools, ...b })).text();
    return (await control.requests()).map((e) => [e.cachedTokens, e.promptTokens]);
  };

  // Counts: the system message 6 + 4, the tools T, a user message 6 + its text.
  it.each<[string, Array<Record<string, unknown>>, (toolTokens: number) => number]>([
    ['the next turn repeats the conversation and goes on', [{ messages: [system, user('你好')] }, { messages: [system, user('你好'), { role: 'assistant', content: '嗯' }, user('再见')] }], (t) => 10 + t + 8],
    ['a newest message whose text ran on (a note after it) is shared as far as its text is', [{ messages: [system, user('你好\n\n附注')] }, { messages: [system, user('你好'), user('再见')] }], (t) => 10 + t + 8],
    ['a changed system message ends it there, before the tools', [{ messages: [system, user('你好')] }, { messages: [{ role: 'system', content: '你是小米' }, user('你好')] }], () => 6 + 2],
    ['a request that turns the cache off reads it all', [{ messages: [system, user('你好')] }, { messages: [system, user('你好')], cache_prompt: false }], () => 0],
    [
      'a single-token request leaves its whole prompt in the slot, none of its answer',
      [{ messages: [system, user('你好'), { role: 'assistant', content: '嗯' }], max_tokens: 1 }, { messages: [system, user('你好'), { role: 'assistant', content: '嗯' }, user('再见')] }],
      (t) => 10 + t + 8 + 7,
    ],
  ])('%s', async (_name, bodies, shared) => {
    const toolTokens = (await import('./server.mjs')).conservativeTokens(JSON.stringify(tools));
    const log = await reused(...bodies);
    expect(log).toEqual([
      [0, log[0][1]],
      [shared(toolTokens), log[1][1]],
    ]);
  });
});

describe('the API key', () => {
  it('is required on the model paths when set, never on health', async () => {
    await control.control('config', { apiKey: 'k-123' });
    const denied = await streamed([user('x')]);
    expect(denied.status).toBe(401);
    expect((await denied.json()).error).toMatchObject({ message: 'Invalid API Key', type: 'authentication_error' });
    expect((await complete({ messages: [user('x')], stream: true }, { authorization: 'Bearer k-123' })).status).toBe(200);
    expect((await fetch(`${llama.base}/health`)).status).toBe(200);
    const log = await control.requests();
    expect(log.every((e) => e.headers.authorization === undefined || e.headers.authorization === '[redacted]')).toBe(true);
  });
});

describe('faults', () => {
  it('a slow first token: the answer begins at once and holds its first chunk', async () => {
    await control.script({ text: 'hi', firstTokenDelayMs: 10_000 });
    const res = await streamed([user('x')]);
    expect(res.status).toBe(200);
    // The answer has begun but is not finished: the server is still holding the first token.
    expect((await control.requests()).at(-1)?.status).toBeNull();
    await res.body!.cancel();
  });

  it('a cut stream ends the connection after the given number of events', async () => {
    await control.script({ text: 'abcdefghi', chunkSize: 1, cutAfter: 3 });
    const res = await streamed([user('x')]);
    await expect(res.text()).rejects.toThrow();
    expect((await control.requests()).at(-1)?.status).toBe(0);
  });

  it('a malformed chunk sits among the good ones', async () => {
    await control.script({ text: 'abc', chunkSize: 1, malformedAt: 2 });
    const text = await (await streamed([user('x')])).text();
    expect(text).toContain('data: {"choices":[{"delta":{"content":"broken\n');
    const good = text.split('\n').filter((l) => l.startsWith('data: {') && !l.includes('broken'));
    expect(good.map((l) => JSON.parse(l.slice(6)).choices?.[0]?.delta?.content ?? '').join('')).toBe('abc');
  });

  it.each([
    ['a scripted 500', { status: 500 }, 500, { error: { code: 500 } }],
    ['an error in the stream', { text: 'a', error: { message: 'out of memory' } }, 200, null],
  ])('%s', async (_n, reply, status, body) => {
    await control.script(reply);
    const res = await streamed([user('x')]);
    expect(res.status).toBe(status);
    if (body) expect(await res.json()).toMatchObject(body);
    else expect(ssePayloads(await res.text()).at(-1)).toMatchObject({ error: { message: 'out of memory' } });
  });

  it('a path fault answers in place of the server, a given number of times', async () => {
    await control.control('faults', { path: '/v1/chat/completions', status: 500, body: 'boom', times: 1 });
    const first = await streamed([user('x')]);
    expect([first.status, await first.text()]).toEqual([500, 'boom']);
    expect((await streamed([user('x')])).status).toBe(200);
  });

  it('refuses a script with a bad field at once', async () => {
    await expect(control.script({ text: 'x', cutAfter: -1 })).rejects.toThrow(/cutAfter/);
  });
});

describe('the command line', () => {
  const cli = fileURLToPath(new URL('./cli.mjs', import.meta.url));

  it('takes the server arguments, prints its port and ends when its standard input closes', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'fake-llama-'));
    const model = join(dir, 'model.gguf');
    writeFileSync(model, 'GGUF');
    const child = spawn(process.execPath, [cli, '-m', model, '--port', '0', '--host', '127.0.0.1', '-c', '4096', '--jinja', '--no-webui'], { stdio: ['pipe', 'pipe', 'inherit'] });
    const { port, base } = JSON.parse(await firstLine(child.stdout!));
    expect(base).toBe(`http://127.0.0.1:${port}`);
    const models = await (await fetch(`${base}/v1/models`)).json();
    expect(models.data[0].id).toBe('model.gguf');
    // Its "-c" is the context it holds: 4090 Chinese characters and the markers fill 4096.
    const ask = (n: number) => fetch(`${base}/v1/chat/completions`, { method: 'POST', body: JSON.stringify({ messages: [user('啊'.repeat(n))] }) }).then((r) => r.status);
    expect([await ask(4089), await ask(4090)]).toEqual([200, 400]);
    const exited = new Promise((r) => child.on('exit', r));
    child.stdin!.end();
    expect(await exited).toBe(0);
  });

  it.each<[string, string[], number]>([
    ['"-np 4" gives each request a quarter of "-c"', ['-np', '4'], 1024],
    ['"--kv-unified" lets one request have all of it again', ['--parallel', '4', '--kv-unified'], 4096],
  ])('%s', async (_n, slots, perRequest) => {
    const dir = mkdtempSync(join(tmpdir(), 'fake-llama-'));
    const model = join(dir, 'model.gguf');
    writeFileSync(model, 'GGUF');
    const child = spawn(process.execPath, [cli, '-m', model, '--port', '0', '--host', '127.0.0.1', '-c', '4096', ...slots], { stdio: ['pipe', 'pipe', 'inherit'] });
    const { base } = JSON.parse(await firstLine(child.stdout!));
    const ask = (n: number) => fetch(`${base}/v1/chat/completions`, { method: 'POST', body: JSON.stringify({ messages: [user('啊'.repeat(n))] }) }).then((r) => r.status);
    expect([await ask(perRequest - 7), await ask(perRequest - 6)]).toEqual([200, 400]);
    const exited = new Promise((r) => child.on('exit', r));
    child.stdin!.end();
    expect(await exited).toBe(0);
  });

  it('goes on serving for its wind-down after SIGTERM, then ends', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'fake-llama-'));
    const model = join(dir, 'model.gguf');
    writeFileSync(model, 'GGUF');
    const child = spawn(process.execPath, [cli, '-m', model, '--port', '0', '--host', '127.0.0.1'], { stdio: ['pipe', 'pipe', 'inherit'] });
    const { base } = JSON.parse(await firstLine(child.stdout!));
    const set = (body: unknown) => fetch(`${base}/_control/config`, { method: 'POST', body: JSON.stringify(body) }).then((r) => r.status);
    expect([await set({ windDownMs: -1 }), await set({ windDownMs: 60_000 })]).toEqual([400, 200]);
    let code: number | null | undefined;
    const exited = new Promise((r) => child.on('exit', (c) => r((code = c))));
    child.kill('SIGTERM');
    // Well inside its minute it still answers and has not ended; a SIGKILL ends it.
    expect((await fetch(`${base}/health`)).status).toBe(200);
    expect(code).toBeUndefined();
    child.kill('SIGKILL');
    expect(await exited).toBe(null);
  });

  it('takes the key from --api-key-file, as the app starts its server', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'fake-llama-'));
    const model = join(dir, 'model.gguf');
    const keyFile = join(dir, 'server.key');
    writeFileSync(model, 'GGUF');
    writeFileSync(keyFile, 'k'.repeat(64));
    const child = spawn(process.execPath, [cli, '-m', model, '--port', '0', '--host', '127.0.0.1', '--api-key-file', keyFile], { stdio: ['pipe', 'pipe', 'inherit'] });
    const { base } = JSON.parse(await firstLine(child.stdout!));
    const models = (authorization?: string) => fetch(`${base}/v1/models`, { headers: authorization ? { authorization } : {} }).then((r) => r.status);
    expect([await models(), await models('Bearer wrong'), await models(`Bearer ${'k'.repeat(64)}`)]).toEqual([401, 401, 200]);
    expect((await fetch(`${base}/health`)).status).toBe(200);
    const exited = new Promise((r) => child.on('exit', r));
    child.stdin!.end();
    expect(await exited).toBe(0);
  });

  const emptyKey = join(mkdtempSync(join(tmpdir(), 'fake-llama-')), 'empty.key');
  writeFileSync(emptyKey, '\n');
  it.each([
    ['another host', ['--host', '0.0.0.0'], /only 127.0.0.1/],
    ['a missing model file', ['-m', '/nonexistent/model.gguf'], /model file not found/],
    ['an unknown argument', ['--threads', '4'], /unknown argument/],
    ['a context that is no size', ['-c', '0'], /positive whole number/],
    ['no slots', ['-np', '0'], /positive whole number/],
    ['a missing key file', ['--api-key-file', '/nonexistent/server.key'], /cannot read the key file/],
    ['an empty key file', ['--api-key-file', emptyKey], /key file is empty/],
  ])('refuses %s', async (_n, extra, pattern) => {
    const child = spawn(process.execPath, [cli, ...extra], { stdio: ['pipe', 'pipe', 'pipe'] });
    let err = '';
    child.stderr!.on('data', (d) => (err += d));
    const code = await new Promise((r) => child.on('exit', r));
    expect(code).toBe(1);
    expect(err).toMatch(pattern);
  });

  it('ends when its parent exits', async () => {
    // The parent passes the fake's first line on and exits at once; the fake's standard input is not a pipe.
    const relay = `const c = require('node:child_process').spawn(process.execPath, [${JSON.stringify(cli)}], { stdio: ['ignore', 'pipe', 'inherit'] });
      c.stdout.once('data', (d) => process.stdout.write(d, () => process.exit(0)));`;
    const parent = spawn(process.execPath, ['-e', relay], { stdio: ['ignore', 'pipe', 'inherit'] });
    const { base } = JSON.parse(await firstLine(parent.stdout!));
    await new Promise((r) => parent.on('exit', r));
    await expect
      .poll(async () => fetch(`${base}/health`).then(() => 'up', () => 'down'), { timeout: 15_000, interval: 200 })
      .toBe('down');
  });
});
