// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { ssePayloads, startFake, type Client } from './harness';
import type { FakeCloud } from './server.mjs';

let fake: FakeCloud;
let client: Client;
let token: string;
beforeAll(async () => ({ fake, client } = await startFake()));
afterAll(() => fake.close());
beforeEach(async () => {
  await client.control('reset', {});
  token = (await client.login('13812345678')).accessToken;
});

const chatHeaders = (turn = 'turn-1', task = 'T1_COMPANION') => ({
  'x-mivo-task': task,
  'x-mivo-turn': turn,
  'x-request-id': crypto.randomUUID(),
});
const chatBody = (text = '明天下午三点开会') => ({ model: 'mivo-chat', messages: [{ role: 'user', content: text }] });
const chat = (opts: { turn?: string; task?: string; body?: unknown; token?: string } = {}) =>
  client.call('/v1/ai/chat', {
    body: opts.body ?? chatBody(),
    token: opts.token ?? token,
    headers: chatHeaders(opts.turn, opts.task),
  });

/** Text pieces, tool calls by index (arguments joined), finish reason and usage of a stream. */
function read(text: string) {
  const payloads = ssePayloads(text);
  let content = '';
  const calls: Array<{ id?: string; name: string; args: string }> = [];
  let finish: string | null = null;
  let usage: any = null;
  const order: string[] = [];
  for (const p of payloads) {
    if (p === '[DONE]') continue;
    if (p.usage) usage = p.usage;
    const choice = p.choices?.[0];
    if (!choice) continue;
    if (choice.finish_reason) finish = choice.finish_reason;
    if (choice.delta.content) {
      content += choice.delta.content;
      if (order.at(-1) !== 'text') order.push('text');
    }
    for (const tc of choice.delta.tool_calls ?? []) {
      const slot = (calls[tc.index] ??= { name: '', args: '' });
      if (tc.id) slot.id = tc.id;
      slot.name += tc.function?.name ?? '';
      slot.args += tc.function?.arguments ?? '';
      if (order.at(-1) !== `call${tc.index}`) order.push(`call${tc.index}`);
    }
  }
  return { payloads, content, calls, finish, usage, order };
}

describe('streamed chat', () => {
  it('streams server-sent events: echo by default, then finish, usage and [DONE]', async () => {
    const answer = await chat();
    expect(answer.status).toBe(200);
    expect(answer.headers.get('content-type')).toMatch(/^text\/event-stream/);
    const r = read(answer.body);
    expect(r.content).toBe('收到:明天下午三点开会');
    expect(r.finish).toBe('stop');
    expect(r.usage).toEqual({
      prompt_tokens: expect.any(Number),
      completion_tokens: expect.any(Number),
      total_tokens: r.usage.prompt_tokens + r.usage.completion_tokens,
      prompt_cache_hit_tokens: 0,
    });
    expect(r.payloads.at(-1)).toBe('[DONE]');
  });

  it('plays scripted text and tool calls in order, arguments split over chunks', async () => {
    await client.control('chat', {
      replies: [
        {
          parts: [
            { text: '好的' },
            { toolCall: { id: 'call_a', name: 'item', arguments: { kind: 'event', title: '开会' }, argPieces: 3 } },
            { toolCall: { name: 'ask', arguments: '{"q":', idLater: true } },
            { text: '已加上' },
          ],
          finishReason: 'length',
          usage: { prompt_tokens: 11, completion_tokens: 5, total_tokens: 16 },
        },
      ],
    });
    const r = read((await chat()).body);
    expect(r.order).toEqual(['text', 'call0', 'call1', 'text']);
    expect(r.content).toBe('好的已加上');
    expect(r.calls[0]).toEqual({ id: 'call_a', name: 'item', args: '{"kind":"event","title":"开会"}' });
    expect(r.calls[1].name).toBe('ask');
    expect(r.calls[1].args).toBe('{"q":'); // not JSON: the client must cope
    expect(r.calls[1].id).toMatch(/^call_/);
    const firstOfSecond = r.payloads.find((p) => p.choices?.[0]?.delta.tool_calls?.[0]?.index === 1);
    expect(firstOfSecond.choices[0].delta.tool_calls[0].id).toBeUndefined(); // the id comes in a later chunk
    expect(r.finish).toBe('length');
    expect(r.usage).toMatchObject({ prompt_tokens: 11, completion_tokens: 5, total_tokens: 16 });
    // the queue is used up: the next turn echoes again
    expect(read((await chat({ turn: 'turn-2' })).body).content).toBe('收到:明天下午三点开会');
  });

  it('a scripted error arrives as an error payload and the stream ends without [DONE]', async () => {
    await client.control('chat', { replies: [{ text: '一半', error: { message: '上游超时', code: 'GATEWAY_TIMEOUT' } }] });
    const r = read((await chat()).body);
    expect(r.content).toBe('一半');
    expect(r.payloads.at(-1)).toEqual({ error: { message: '上游超时', code: 'GATEWAY_TIMEOUT' } });
  });

  it('a scripted failure answers its status and body, JSON or not', async () => {
    await client.control('chat', {
      replies: [
        { status: 429, body: { code: 'RATE_LIMITED', reason: 'turn_calls', message: '太快了' } },
        { status: 500, body: 'oops' },
      ],
    });
    const limited = await chat();
    expect([limited.status, limited.body]).toEqual([429, { code: 'RATE_LIMITED', reason: 'turn_calls', message: '太快了' }]);
    const broken = await chat({ turn: 'turn-2' });
    expect([broken.status, broken.body]).toEqual([500, 'oops']);
  });

  it('a cut stream breaks the body after the given number of events', async () => {
    await client.control('chat', { replies: [{ text: 'abcdefgh', chunkSize: 2, cutAfter: 3 }] });
    const res = await fetch(`${fake.base}/v1/ai/chat`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${token}`, ...chatHeaders() },
      body: JSON.stringify(chatBody()),
    });
    expect(res.status).toBe(200);
    const reader = res.body!.getReader();
    let got = '';
    await expect(
      (async () => {
        for (;;) {
          const { done, value } = await reader.read();
          if (done) return;
          got += new TextDecoder().decode(value);
        }
      })(),
    ).rejects.toThrow();
    expect(read(got).content).toBe('abcd'); // role chunk, "ab", "cd", then the cut
  });

  it.each([
    ['an unknown model', { body: { ...chatBody(), model: 'gpt' } }, 400, 'BAD_REQUEST'],
    ['no messages', { body: { model: 'mivo-chat', messages: [] } }, 400, 'BAD_REQUEST'],
    ['a bad role', { body: { model: 'mivo-chat', messages: [{ role: 'robot', content: 'x' }] } }, 400, 'BAD_REQUEST'],
    ['an unknown task tier', { task: 'T9' }, 400, 'BAD_REQUEST'],
    ['a bad token', { token: 'x.y.z' }, 401, 'UNAUTHENTICATED'],
  ])('refuses %s', async (_name, opts, status, code) => {
    const answer = await chat(opts as never);
    expect(answer.status).toBe(status);
    expect(answer.body.code).toBe(code);
  });
});

describe('quota', () => {
  it('counts distinct companion turns; a new turn past the limit meets QUOTA_EXHAUSTED', async () => {
    await client.control('account', { identity: '13812345678', dailyLimit: 2 });
    expect((await chat({ turn: 'a' })).status).toBe(200);
    expect((await chat({ turn: 'a' })).status).toBe(200); // the same turn's next model call
    expect((await chat({ turn: 'm', task: 'T4_MEMORY', body: { ...chatBody(), model: 'mivo-lite' } })).status).toBe(200);
    expect((await chat({ turn: 'b' })).status).toBe(200);
    const out = await chat({ turn: 'c' });
    expect(out.status).toBe(429);
    expect(out.body.code).toBe('QUOTA_EXHAUSTED');
    expect((await client.call('/v1/me', { token })).body.quota).toMatchObject({ dailyUsed: 2, dailyLimit: 2 });
  });

  it('turns cost tokens; a spent budget meets BUDGET_CAPPED', async () => {
    await client.control('account', { identity: '13812345678', dailyBudgetMicroUsd: 1 });
    await chat({ turn: 'a' });
    const me = (await client.call('/v1/me', { token })).body;
    expect(me.quota.spentMicroUsd).toBeGreaterThan(0);
    expect((await chat({ turn: 'b' })).body.code).toBe('BUDGET_CAPPED');
  });

  it('rolls over at midnight Beijing time', async () => {
    await client.control('account', { identity: '13812345678', dailyLimit: 1 });
    const msToMidnight = 86_400_000 - ((Date.now() + 8 * 3600_000) % 86_400_000);
    await client.control('clock', { skewMs: msToMidnight - 5000 });
    token = (await client.login('13812345678')).accessToken;
    await chat({ turn: 'a' });
    expect((await chat({ turn: 'b' })).status).toBe(429);
    await client.control('clock', { skewMs: msToMidnight + 5000 });
    expect((await chat({ turn: 'b' })).status).toBe(200);
  });
});
