// The local model server's chat completions: checks that the request is one a real server would
// take (a conversation whose every tool call is answered, no empty assistant turns), then streams
// the scripted answer as server-sent chat-completion chunks. Without a script it echoes the last
// user text.
import { randomUUID } from 'node:crypto';
import { isRecord, LlamaFailure } from './http.mjs';

export const MAX_MESSAGES = 1000;
export const MAX_SCRIPTED = 100;
const ROLES = ['system', 'user', 'assistant', 'tool'];

const bad = (message) => new LlamaFailure(400, message, 'invalid_request_error');

/** The context a real server has when it is started without "-c". */
export const DEFAULT_CTX_SIZE = 4096;
export const CONTEXT_EXCEEDED = 'the request exceeds the available context size, try increasing it';
/** The chat template's role markers around each message. */
export const MESSAGE_OVERHEAD_TOKENS = 6;

/**
 * Our stand-in for the model's tokenizer, counted as the app's local route counts: each character
 * outside ASCII at least one token, ASCII one token per three characters.
 */
export function conservativeTokens(text) {
  let ascii = 0;
  let other = 0;
  for (const ch of text) {
    if (ch.codePointAt(0) < 0x80) ascii += 1;
    else other += 1;
  }
  return other + Math.ceil(ascii / 3);
}

/** The prompt's tokens: the tools as JSON, and each message's text and tool calls with its markers. */
export function requestTokens(body) {
  let n = Array.isArray(body.tools) && body.tools.length > 0 ? conservativeTokens(JSON.stringify(body.tools)) : 0;
  for (const m of body.messages) {
    n += MESSAGE_OVERHEAD_TOKENS + conservativeTokens(textOf(m.content));
    if (Array.isArray(m.tool_calls) && m.tool_calls.length > 0) n += conservativeTokens(JSON.stringify(m.tool_calls));
  }
  return n;
}

/**
 * The prompt as the chat template lays it out (the system message, then the tools, then the rest of
 * the conversation), as pieces with their counts: each message's markers, its text, its tool calls.
 * Their counts add up to `requestTokens`.
 */
function promptPieces(body) {
  const pieces = [];
  const message = (m) => {
    pieces.push({ marker: true, text: m.role, tokens: MESSAGE_OVERHEAD_TOKENS });
    const text = textOf(m.content);
    pieces.push({ text, tokens: conservativeTokens(text) });
    if (Array.isArray(m.tool_calls) && m.tool_calls.length > 0) {
      const calls = JSON.stringify(m.tool_calls);
      pieces.push({ text: calls, tokens: conservativeTokens(calls) });
    }
  };
  const [first, ...rest] = body.messages;
  const systemFirst = first?.role === 'system';
  if (systemFirst) message(first);
  if (Array.isArray(body.tools) && body.tools.length > 0) {
    const tools = JSON.stringify(body.tools);
    pieces.push({ text: tools, tokens: conservativeTokens(tools) });
  }
  for (const m of systemFirst ? rest : body.messages) message(m);
  return pieces;
}

/**
 * The tokens a prompt shares, from its start, with the one before it: what a server that keeps the
 * previous prompt's cache does not evaluate again. Counted like `requestTokens`, into the first
 * piece that differs.
 */
export function sharedPrefixTokens(before, body) {
  const a = promptPieces(before);
  const b = promptPieces(body);
  let shared = 0;
  for (let i = 0; i < Math.min(a.length, b.length); i++) {
    if (a[i].marker !== b[i].marker) break;
    if (a[i].text === b[i].text) {
      shared += b[i].tokens;
      continue;
    }
    if (!b[i].marker) {
      let n = 0;
      while (n < a[i].text.length && n < b[i].text.length && a[i].text[n] === b[i].text[n]) n += 1;
      shared += conservativeTokens(b[i].text.slice(0, n));
    }
    break;
  }
  return shared;
}

/**
 * The context one request can use: with several slots and no unified cache the server gives each slot
 * an equal share, so a single conversation gets only that share.
 */
export function slotContext({ ctxSize, parallel = 1, kvUnified = false }) {
  return kvUnified || parallel <= 1 ? ctxSize : Math.floor(ctxSize / parallel);
}

/**
 * A prompt that does not leave the server a single token to answer with is refused, as the real one
 * does. The count is noted on `entry` (the request's log entry) when one is given.
 */
export function checkContext(body, ctxSize, entry) {
  const tokens = requestTokens(body);
  if (entry) entry.promptTokens = tokens;
  if (tokens < ctxSize) return tokens;
  const failure = new LlamaFailure(400, CONTEXT_EXCEEDED, 'exceed_context_size_error');
  Object.assign(failure.body.error, { n_prompt_tokens: tokens, n_ctx: ctxSize });
  throw failure;
}

const textOf = (content) => {
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) return content.map((p) => (isRecord(p) && p.type === 'text' && typeof p.text === 'string' ? p.text : '')).join('');
  return '';
};

/** Checks the body; answers the last user text and the prompt size in characters. */
export function validateCompletion(body) {
  if (!isRecord(body)) throw bad('body must be an object');
  const { messages } = body;
  if (!Array.isArray(messages) || messages.length === 0 || messages.length > MAX_MESSAGES)
    throw bad(`messages: need 1 to ${MAX_MESSAGES} entries`);
  if (body.stream !== undefined && typeof body.stream !== 'boolean') throw bad('stream: must be a boolean');
  if (body.tools !== undefined) {
    if (!Array.isArray(body.tools)) throw bad('tools: must be a list');
    body.tools.forEach((t, i) => {
      if (!isRecord(t) || t.type !== 'function' || !isRecord(t.function) || typeof t.function.name !== 'string' || t.function.name === '')
        throw bad(`tools.${i}: needs {type "function", function {name, parameters}}`);
      if (t.function.parameters !== undefined && !isRecord(t.function.parameters)) throw bad(`tools.${i}.function.parameters: must be an object`);
    });
  }

  let open = new Set(); // calls of the last assistant message still waiting for their results
  messages.forEach((m, i) => {
    if (!isRecord(m) || !ROLES.includes(m.role)) throw bad(`messages.${i}.role: must be one of ${ROLES.join(', ')}`);
    if (m.role !== 'tool' && open.size > 0) throw bad(`messages.${i}: tool calls ${[...open].join(', ')} have no tool message`);
    switch (m.role) {
      case 'system':
        if (i !== 0) throw bad(`messages.${i}: a system message must come first`);
        if (typeof m.content !== 'string') throw bad(`messages.${i}.content: must be a text`);
        break;
      case 'user':
        if (typeof m.content !== 'string' && !Array.isArray(m.content)) throw bad(`messages.${i}.content: must be a text or a list of parts`);
        break;
      case 'assistant': {
        if (m.content !== null && m.content !== undefined && typeof m.content !== 'string') throw bad(`messages.${i}.content: must be a text or null`);
        if (m.tool_calls !== undefined) {
          if (!Array.isArray(m.tool_calls) || m.tool_calls.length === 0) throw bad(`messages.${i}.tool_calls: must be a non-empty list when present`);
          m.tool_calls.forEach((c, j) => {
            if (!isRecord(c) || typeof c.id !== 'string' || c.id === '' || c.type !== 'function' || !isRecord(c.function))
              throw bad(`messages.${i}.tool_calls.${j}: needs {id, type "function", function}`);
            if (typeof c.function.name !== 'string' || c.function.name === '') throw bad(`messages.${i}.tool_calls.${j}.function.name: missing`);
            if (typeof c.function.arguments !== 'string') throw bad(`messages.${i}.tool_calls.${j}.function.arguments: must be a JSON text`);
            try {
              JSON.parse(c.function.arguments);
            } catch {
              throw bad(`messages.${i}.tool_calls.${j}.function.arguments: not JSON`);
            }
          });
          open = new Set(m.tool_calls.map((c) => c.id));
        } else if (m.content === null || m.content === undefined || m.content === '') {
          throw bad(`messages.${i}: an assistant message needs content or tool_calls`);
        }
        break;
      }
      case 'tool':
        if (typeof m.tool_call_id !== 'string' || !open.has(m.tool_call_id)) throw bad(`messages.${i}.tool_call_id: answers no open tool call`);
        if (typeof m.content !== 'string') throw bad(`messages.${i}.content: must be a text`);
        open.delete(m.tool_call_id);
        break;
    }
  });
  if (open.size > 0) throw bad(`tool calls ${[...open].join(', ')} have no tool message`);
  const lastUser = [...messages].reverse().find((m) => m.role === 'user');
  return { lastUser: textOf(lastUser?.content) };
}

const pieces = (text, size) => {
  const chars = Array.from(text);
  const out = [];
  for (let i = 0; i < chars.length; i += size) out.push(chars.slice(i, i + size).join(''));
  return out;
};

/** Checks a scripted reply's shape when it is queued, so a test's typo fails at once. */
export function readReply(r) {
  if (!isRecord(r)) throw bad('a reply must be an object');
  const nums = ['chunkSize', 'delayMs', 'firstTokenDelayMs', 'chunkDelayMs', 'cutAfter', 'malformedAt', 'status'];
  for (const k of nums) if (r[k] !== undefined && !(Number.isInteger(r[k]) && r[k] >= 0)) throw bad(`${k}: must be a whole number`);
  for (const k of ['delayMs', 'firstTokenDelayMs']) if (r[k] > 60_000) throw bad(`${k}: at most 60000`);
  if (r.chunkDelayMs > 10_000) throw bad('chunkDelayMs: at most 10000');
  return r;
}

/**
 * The data payloads of one reply, in order. A reply is
 * {text?, toolCalls?, parts?: [{text} | {toolCall: {id?, name, arguments, argPieces?, idLater?, noId?}}],
 *  chunkSize?, finishReason?, usage? (false: none), error?: {message, code?}}.
 */
/** The longest start of the text that takes at most `room` tokens. */
function textWithin(text, room) {
  let kept = '';
  for (const ch of text) {
    if (conservativeTokens(kept + ch) > room) break;
    kept += ch;
  }
  return kept;
}

export function replyPayloads(reply, { model, promptTokens, includeUsage, maxTokens }) {
  const parts = reply.parts ?? [
    ...(reply.text !== undefined ? [{ text: reply.text }] : []),
    ...(reply.toolCalls ?? []).map((toolCall) => ({ toolCall })),
  ];
  const size = Math.max(1, reply.chunkSize ?? 3);
  const id = `chatcmpl-${randomUUID().replace(/-/g, '').slice(0, 24)}`;
  const created = Math.floor(Date.now() / 1000);
  const chunk = (delta, finish = null) => ({
    choices: [{ finish_reason: finish, index: 0, delta }],
    created,
    id,
    model,
    system_fingerprint: 'fake-llama',
    object: 'chat.completion.chunk',
  });
  const out = [chunk({ role: 'assistant', content: null })];
  let completionTokens = 0;
  let calls = 0;
  // As the real server, a reply stops at the request's `max_tokens`, with the finish reason "length".
  let capped = false;
  for (const part of parts) {
    if (capped) break;
    if (typeof part.text === 'string') {
      let text = part.text;
      if (typeof maxTokens === 'number' && completionTokens + conservativeTokens(text) > maxTokens) {
        text = textWithin(text, maxTokens - completionTokens);
        capped = true;
      }
      completionTokens += conservativeTokens(text);
      for (const p of pieces(text, size)) out.push(chunk({ content: p }));
    } else if (isRecord(part.toolCall)) {
      const call = part.toolCall;
      const index = calls++;
      const callId = call.id ?? `call_${randomUUID().replace(/-/g, '').slice(0, 12)}`;
      const args = typeof call.arguments === 'string' ? call.arguments : JSON.stringify(call.arguments ?? {});
      completionTokens += conservativeTokens(args);
      const first = { index, type: 'function', function: { name: call.name, arguments: '' } };
      if (!call.idLater && !call.noId) first.id = callId;
      out.push(chunk({ tool_calls: [first] }));
      const argParts = pieces(args, Math.max(1, Math.ceil(args.length / Math.max(1, call.argPieces ?? 2))));
      argParts.forEach((p, i) => {
        const entry = { index, function: { arguments: p } };
        if (call.idLater && i === argParts.length - 1) entry.id = callId;
        out.push(chunk({ tool_calls: [entry] }));
      });
    }
  }
  if (reply.error) {
    out.push({ error: { code: reply.error.code ?? 500, message: reply.error.message ?? 'generation failed', type: 'server_error' } });
    return out;
  }
  out.push(chunk({}, capped ? 'length' : (reply.finishReason ?? (calls > 0 ? 'tool_calls' : 'stop'))));
  if (includeUsage && reply.usage !== false) {
    const usage = {
      completion_tokens: completionTokens,
      prompt_tokens: promptTokens,
      total_tokens: promptTokens + completionTokens,
      ...(isRecord(reply.usage) ? reply.usage : {}),
    };
    out.push({ choices: [], created, id, model, system_fingerprint: 'fake-llama', object: 'chat.completion.chunk', usage });
  }
  return out;
}

/** The same reply as one non-streamed completion. */
export function replyCompletion(reply, context) {
  const payloads = replyPayloads(reply, { ...context, includeUsage: true });
  const failed = payloads.find((p) => p.error);
  if (failed) return { error: failed.error };
  let content = '';
  const calls = [];
  let finish = 'stop';
  let usage;
  for (const p of payloads) {
    if (p.usage) usage = p.usage;
    const c = p.choices?.[0];
    if (!c) continue;
    if (c.finish_reason) finish = c.finish_reason;
    if (typeof c.delta.content === 'string') content += c.delta.content;
    for (const tc of c.delta.tool_calls ?? []) {
      const slot = (calls[tc.index] ??= { id: '', type: 'function', function: { name: '', arguments: '' } });
      if (tc.id) slot.id = tc.id;
      slot.function.name += tc.function?.name ?? '';
      slot.function.arguments += tc.function?.arguments ?? '';
    }
  }
  const message = { role: 'assistant', content: content === '' ? null : content };
  if (calls.length > 0) message.tool_calls = calls;
  return {
    choices: [{ finish_reason: finish, index: 0, message }],
    created: Math.floor(Date.now() / 1000),
    model: context.model,
    object: 'chat.completion',
    usage,
  };
}
