import { describe, expect, it } from 'vitest';
import type { AssistantMessage, AssistantMessageEvent } from '../agent/types';
import { CUT_TEXT, cutText, idleTimeoutText, streamChatCompletions } from './sse';

const enc = new TextEncoder();
const data = (payload: unknown) => `data: ${typeof payload === 'string' ? payload : JSON.stringify(payload)}\n\n`;
const DONE = data('[DONE]');
const delta = (d: Record<string, unknown>, finish: string | null = null) => ({ choices: [{ index: 0, delta: d, finish_reason: finish }] });
const call = (index: number, fields: { id?: string; name?: string; args?: string }) => ({
  index,
  ...(fields.id ? { id: fields.id } : {}),
  function: { ...(fields.name !== undefined ? { name: fields.name } : {}), ...(fields.args !== undefined ? { arguments: fields.args } : {}) },
});

/** A streamed answer made of these byte pieces, one per read, optionally failing after them. */
function body(pieces: Array<string | Uint8Array>, fail?: Error): Response {
  const queue = [...pieces];
  const stream = new ReadableStream<Uint8Array>({
    pull(c) {
      const p = queue.shift();
      if (p !== undefined) c.enqueue(typeof p === 'string' ? enc.encode(p) : p);
      else if (fail) c.error(fail);
      else c.close();
    },
  });
  return new Response(stream, { status: 200, headers: { 'content-type': 'text/event-stream' } });
}

async function run(response: Response | Promise<Response>, signal?: AbortSignal, idleMs?: number) {
  const stream = streamChatCompletions(Promise.resolve(response), 'm', { signal, idleMs });
  const events: AssistantMessageEvent[] = [];
  for await (const e of stream) events.push(e);
  return { events, final: await stream.result(), types: events.map((e) => e.type) };
}

describe('failed answers', () => {
  const json = (status: number, b: unknown) => new Response(typeof b === 'string' ? b : JSON.stringify(b), { status });
  it.each([
    ['a gateway code, reason and message', json(429, { code: 'RATE_LIMITED', reason: 'turn_calls', message: '太多了' }), 'RATE_LIMITED/turn_calls: 太多了'],
    ['a code alone', json(401, { code: 'AUTH_EXPIRED' }), 'AUTH_EXPIRED'],
    ['a message without code', json(400, { message: 'nope' }), 'HTTP_400: nope'],
    ['a body that is not JSON', json(500, '<html>'), 'HTTP_500'],
    ['the local server error shape without a type', json(500, { error: { code: 500, message: 'x' } }), 'HTTP_500: x'],
    [
      'the local server’s context overflow',
      json(400, { error: { code: 400, message: 'the request exceeds the available context size, try increasing it', type: 'exceed_context_size_error', n_prompt_tokens: 16500, n_ctx: 16384 } }),
      'exceed_context_size_error: the request exceeds the available context size, try increasing it',
    ],
    ['the local server’s key refusal', json(401, { error: { code: 401, message: 'Invalid API Key', type: 'authentication_error' } }), 'authentication_error: Invalid API Key'],
    ['a success without a body', new Response(null, { status: 200 }), 'HTTP_200'],
  ])('%s', async (_n, response, text) => {
    const { types, final } = await run(response);
    expect(types).toEqual(['error']); // no "start"
    expect(final).toMatchObject({ stopReason: 'error', errorMessage: text, content: [], api: 'openai-completions', provider: 'openai', model: 'm' });
  });
});

describe('reading the stream', () => {
  it('text, a call in two chunks, more text: three blocks and "toolUse" even after "length"', async () => {
    const { events, final } = await run(
      body([
        ': keep-alive\n\n',
        data(delta({ role: 'assistant', content: '好的' })),
        data(delta({ tool_calls: [call(0, { id: 'c1', name: 'item', args: '{"act' })] })),
        data(delta({ tool_calls: [call(0, { args: 'ion":"create"}' })] })),
        data(delta({ content: '记下了' }, 'length')),
        data('[DONE]'),
      ]),
    );
    expect(final.content).toEqual([
      { type: 'text', text: '好的' },
      { type: 'toolCall', id: 'c1', name: 'item', arguments: { action: 'create' } },
      { type: 'text', text: '记下了' },
    ]);
    expect(final.stopReason).toBe('toolUse');
    expect(events.map((e) => ('contentIndex' in e ? `${e.type}@${e.contentIndex}` : e.type))).toEqual([
      'start',
      'text_start@0',
      'text_delta@0',
      'text_end@0',
      'toolcall_start@1',
      'toolcall_delta@1',
      'toolcall_delta@1',
      'text_start@2',
      'text_delta@2',
      'text_end@2',
      'toolcall_end@1',
      'done',
    ]);
    const end = events.find((e) => e.type === 'text_end');
    expect(end?.type === 'text_end' && end.content).toBe('好的');
  });

  it('decodes a character split across two chunks', async () => {
    const bytes = enc.encode(data(delta({ content: '米沃' })));
    const cut = bytes.indexOf(0xe7) + 1; // inside the first character's three bytes
    const { final } = await run(body([bytes.slice(0, cut), bytes.slice(cut), DONE]));
    expect(final.content).toEqual([{ type: 'text', text: '米沃' }]);
  });

  it('a line split across chunks is read once it is complete; an unfinished last line is dropped', async () => {
    const line = data(delta({ content: 'abc' }));
    const { final } = await run(body([line.slice(0, 10), line.slice(10), DONE, 'data: {"choices":[{"delta":{"content":"tail"}}]}']));
    expect(final.content).toEqual([{ type: 'text', text: 'abc' }]);
  });

  it('"[DONE]" does not end the stream: later data lines are read', async () => {
    const { final } = await run(body([data(delta({ content: 'a' })), data('[DONE]'), data(delta({ content: 'b' }))]));
    expect(final.content).toEqual([{ type: 'text', text: 'ab' }]);
  });

  it('skips comments, other fields, payloads that are not JSON, and a CRLF line end', async () => {
    const { final } = await run(body(['event: x\n', ':c\n', 'data: {broken\n', `data: ${JSON.stringify(delta({ content: 'ok' }))}\r\n`, 'data: 5\n', 'data: [DONE]\r\n']));
    expect(final).toMatchObject({ content: [{ type: 'text', text: 'ok' }], stopReason: 'stop' });
  });

  it('an id-less call is "call_<index>" until a later chunk brings its id; bad JSON arguments give {}', async () => {
    const seen: string[] = [];
    const stream = streamChatCompletions(
      Promise.resolve(
        body([
          data(delta({ tool_calls: [call(0, { name: 'goal', args: '{"a":' })] })),
          data(delta({ tool_calls: [call(1, { name: 'focus' })] })),
          data(delta({ tool_calls: [call(0, { id: 'real-0', args: '1}' })] })),
          data(delta({ tool_calls: [call(1, { args: '{nope' })] })),
          DONE,
        ]),
      ),
      'm',
    );
    for await (const e of stream) if (e.type === 'toolcall_start' || e.type === 'toolcall_delta') seen.push((e.partial.content[e.contentIndex] as { id: string }).id);
    const final = await stream.result();
    expect(seen).toEqual(['call_0', 'call_0', 'call_1', 'real-0', 'call_1']);
    expect(final.content).toEqual([
      { type: 'toolCall', id: 'real-0', name: 'goal', arguments: { a: 1 } },
      { type: 'toolCall', id: 'call_1', name: 'focus', arguments: {} },
    ]);
  });

  it.each([
    ['"tool_calls" without calls', 'tool_calls', 'toolUse'],
    ['"length"', 'length', 'length'],
    ['"stop"', 'stop', 'stop'],
    ['none', null, 'stop'],
  ])('finish reason %s gives %s', async (_n, finish, reason) => {
    const { final } = await run(body([data(delta({ content: 'x' }, finish)), DONE]));
    expect(final.stopReason).toBe(reason);
  });

  it('a finish reason alone marks the end: a body without "[DONE]" after it is whole', async () => {
    const { final } = await run(body([data(delta({ content: '好' }, 'stop'))]));
    expect(final).toMatchObject({ stopReason: 'stop', content: [{ type: 'text', text: '好' }] });
  });

  it('counts usage, even from a payload without choices', async () => {
    const { final } = await run(
      body([
        data({ choices: [], usage: { prompt_tokens: 10, completion_tokens: 5, prompt_cache_hit_tokens: 3 } }),
        data({ choices: [], usage: { completion_tokens: 7, total_tokens: 99 } }),
        DONE,
      ]),
    );
    expect(final.usage).toMatchObject({ input: 10, output: 7, cacheRead: 3, totalTokens: 99 });
    const { final: noTotal } = await run(body([data({ usage: { prompt_tokens: 2, completion_tokens: 3 } }), DONE]));
    expect(noTotal.usage.totalTokens).toBe(5);
  });

  it('an error payload ends the stream with its message and keeps what came', async () => {
    const { types, final } = await run(body([data(delta({ content: 'half' })), data({ error: { message: 'overloaded' } }), data(delta({ content: 'never' }))]));
    expect(types.at(-1)).toBe('error');
    expect(final).toMatchObject({ stopReason: 'error', errorMessage: 'overloaded', content: [{ type: 'text', text: 'half' }] });
    const { final: plain } = await run(body([data({ error: 'bad thing' })]));
    expect(plain.errorMessage).toBe('bad thing');
  });
});

describe('a broken stream', () => {
  const halfCall = data(delta({ tool_calls: [call(0, { id: 'c1', name: 'item', args: '{"action":"create","title":"交' })] }));
  it.each([
    ['mid-text, ending quietly', [data(delta({ content: '你明天有三件事:' })), data(delta({ content: '一是上午' }))], undefined, cutText('')],
    ['mid-text, breaking off', [data(delta({ content: '你明天有三件事:一是上午' }))], new Error('socket hang up'), 'STREAM_INTERRUPTED: socket hang up'],
    ['mid-text, breaking off without a reason', [data(delta({ content: '你明天有三件事:一是上午' }))], new Error(''), `STREAM_INTERRUPTED: ${CUT_TEXT}`],
    ['inside a tool call, ending quietly', [data(delta({ content: '你明天有三件事:一是上午' })), halfCall], undefined, cutText('')],
    ['inside a tool call, breaking off', [data(delta({ content: '你明天有三件事:一是上午' })), halfCall], new Error('terminated'), 'STREAM_INTERRUPTED: terminated'],
  ])('a body cut %s is an error that keeps the text and never finishes a call', async (_n, pieces, err, text) => {
    const { types, final } = await run(body(pieces, err));
    expect(types).not.toContain('done');
    expect(types).not.toContain('toolcall_end');
    expect(types.at(-1)).toBe('error');
    expect(final).toMatchObject({ stopReason: 'error', errorMessage: text });
    expect(final.content[0]).toEqual({ type: 'text', text: '你明天有三件事:一是上午' });
  });

  it('a body with nothing in it but comments is cut too', async () => {
    const { final } = await run(body([': keep-alive\n\n']));
    expect(final).toMatchObject({ stopReason: 'error', errorMessage: cutText(''), content: [] });
  });

  it('a stop while the body is read ends in "aborted"', async () => {
    const controller = new AbortController();
    let pull = 0;
    const stream = new ReadableStream<Uint8Array>({
      pull(c) {
        pull += 1;
        if (pull === 1) c.enqueue(enc.encode(data(delta({ content: 'a' }))));
        else controller.abort(); // the next read never gets data; the stop cancels it
      },
    });
    const { final } = await run(new Response(stream), controller.signal);
    expect(final).toMatchObject({ stopReason: 'aborted', content: [{ type: 'text', text: 'a' }] });
  });

  it('a body that stalls longer than the idle limit ends in a gateway timeout', async () => {
    const stream = new ReadableStream<Uint8Array>({
      start(c) {
        c.enqueue(enc.encode(data(delta({ content: 'a' }))));
      },
    });
    const { final } = await run(new Response(stream), undefined, 50);
    expect(final).toMatchObject({ stopReason: 'error', errorMessage: idleTimeoutText(50) });
    expect(final.errorMessage).toMatch(/^GATEWAY_TIMEOUT: /);
  });

  it('a response promise that rejects still ends the stream with a start and an error', async () => {
    const { types, final } = await run(Promise.reject(new Error('boom')) as Promise<Response>);
    expect(types).toEqual(['start', 'error']);
    expect((final as AssistantMessage).errorMessage).toBe('boom');
  });
});
