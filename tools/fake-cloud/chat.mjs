// The chat gateway: validates the request, counts the turn, then streams the answer as server-sent
// events in the chat-completions chunk form. Answers are scripted through the control API; without a
// script the gateway echoes the last user message.
import { randomUUID } from 'node:crypto';
import { fail, isRecord, sendJson, sendRaw, corsHeaders } from './http.mjs';

export const MODEL_ALIASES = ['mivo-chat', 'mivo-lite'];
export const TASK_TIERS = ['T1_COMPANION', 'T2_PARSE', 'T3_BRIEF', 'T4_MEMORY'];
const ROLES = ['user', 'assistant', 'system', 'tool'];
export const MAX_MESSAGES = 500;
export const MAX_SCRIPTED = 100;

/** Checks the headers and body the client sends; answers the last user text. */
export function validateChat(req, body) {
  const task = req.headers['x-mivo-task'];
  if (!TASK_TIERS.includes(task)) throw fail(400, 'BAD_REQUEST', 'x-mivo-task: 无效');
  const turn = req.headers['x-mivo-turn'];
  if (typeof turn !== 'string' || turn === '' || turn.length > 200) throw fail(400, 'BAD_REQUEST', 'x-mivo-turn: 无效');
  if (!isRecord(body)) throw fail(400, 'BAD_REQUEST', '请求体不是对象');
  if (!MODEL_ALIASES.includes(body.model)) throw fail(400, 'BAD_REQUEST', 'model: 未知模型');
  const { messages } = body;
  if (!Array.isArray(messages) || messages.length === 0 || messages.length > MAX_MESSAGES)
    throw fail(400, 'BAD_REQUEST', `messages: 需要 1 到 ${MAX_MESSAGES} 条`);
  messages.forEach((m, i) => {
    if (!isRecord(m) || !ROLES.includes(m.role)) throw fail(400, 'BAD_REQUEST', `messages.${i}.role: 无效`);
  });
  if (body.tools !== undefined && !Array.isArray(body.tools)) throw fail(400, 'BAD_REQUEST', 'tools: 不是列表');
  if (body.context !== undefined && !isRecord(body.context)) throw fail(400, 'BAD_REQUEST', 'context: 不是对象');
  const lastUser = [...messages].reverse().find((m) => m.role === 'user');
  return { task, turn, lastUser: typeof lastUser?.content === 'string' ? lastUser.content : '' };
}

const pieces = (text, size) => {
  const chars = Array.from(text);
  const out = [];
  for (let i = 0; i < chars.length; i += size) out.push(chars.slice(i, i + size).join(''));
  return out;
};

/**
 * The data payloads of one scripted reply, in order. A reply is
 * {text?, toolCalls?, parts?: [{text} | {toolCall: {id?, name, arguments, argPieces?, idLater?}}],
 *  chunkSize?, finishReason?, usage? (false: none), error?: {message, code?}}.
 */
export function replyPayloads(reply, promptChars) {
  const parts = reply.parts ?? [
    ...(reply.text !== undefined ? [{ text: reply.text }] : []),
    ...(reply.toolCalls ?? []).map((toolCall) => ({ toolCall })),
  ];
  const size = Math.max(1, reply.chunkSize ?? 4);
  const id = `chatcmpl-${randomUUID()}`;
  const chunk = (delta, finish = null) => ({
    id,
    object: 'chat.completion.chunk',
    choices: [{ index: 0, delta, finish_reason: finish }],
  });
  const out = [chunk({ role: 'assistant', content: '' })];
  let completionChars = 0;
  let calls = 0;
  for (const part of parts) {
    if (typeof part.text === 'string') {
      completionChars += part.text.length;
      for (const p of pieces(part.text, size)) out.push(chunk({ content: p }));
    } else if (isRecord(part.toolCall)) {
      const call = part.toolCall;
      const index = calls++;
      const callId = call.id ?? `call_${randomUUID().slice(0, 8)}`;
      const args = typeof call.arguments === 'string' ? call.arguments : JSON.stringify(call.arguments ?? {});
      completionChars += args.length;
      const first = { index, type: 'function', function: { name: call.name, arguments: '' } };
      if (!call.idLater) first.id = callId;
      out.push(chunk({ tool_calls: [first] }));
      const argParts = pieces(args, Math.max(1, Math.ceil(args.length / Math.max(1, call.argPieces ?? 2))));
      argParts.forEach((p, i) => {
        const entry = { index, function: { arguments: p } };
        if (call.idLater && i === 0) entry.id = callId;
        out.push(chunk({ tool_calls: [entry] }));
      });
    }
  }
  if (reply.error) {
    out.push({ error: { message: reply.error.message ?? '上游出错', code: reply.error.code ?? 'GATEWAY_UNAVAILABLE' } });
    return { payloads: out, totalTokens: 0 };
  }
  out.push(chunk({}, reply.finishReason ?? (calls > 0 ? 'tool_calls' : 'stop')));
  const prompt = Math.ceil(promptChars / 2);
  const usage = {
    prompt_tokens: prompt,
    completion_tokens: completionChars,
    total_tokens: prompt + completionChars,
    prompt_cache_hit_tokens: 0,
    ...(isRecord(reply.usage) ? reply.usage : {}),
  };
  if (reply.usage !== false) out.push({ id, object: 'chat.completion.chunk', choices: [], usage });
  return { payloads: out, totalTokens: reply.usage === false ? 0 : usage.total_tokens };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function createChat(auth) {
  let scripted = [];

  return {
    reset() {
      scripted = [];
    },
    script(replies) {
      for (const r of replies) {
        if (scripted.length >= MAX_SCRIPTED) throw fail(400, 'BAD_REQUEST', `最多排 ${MAX_SCRIPTED} 条回答`);
        if (!isRecord(r)) throw fail(400, 'BAD_REQUEST', '回答必须是对象');
        scripted.push(r);
      }
      return { queued: scripted.length };
    },

    async handle(req, res, body) {
      const acc = auth.authorize(req);
      const { task, turn, lastUser } = validateChat(req, body);
      auth.admitTurn(acc, turn, task === 'T1_COMPANION');
      const reply = scripted.shift() ?? { text: `收到:${lastUser}` };
      if (reply.delayMs) await sleep(Math.min(reply.delayMs, 60_000));
      if (reply.status) {
        if (typeof reply.body === 'string') return sendRaw(req, res, reply.status, reply.body);
        return sendJson(req, res, reply.status, reply.body ?? { code: 'GATEWAY_UNAVAILABLE', message: '网关不可用' });
      }
      const { payloads, totalTokens } = replyPayloads(reply, JSON.stringify(body.messages).length);
      auth.spend(acc, totalTokens); // one micro-dollar a token
      res.writeHead(200, {
        ...corsHeaders(req),
        'content-type': 'text/event-stream; charset=utf-8',
        'cache-control': 'no-cache',
        connection: 'keep-alive',
      });
      // Each event is flushed before the next step, so a scripted cut happens after exactly what was sent.
      const write = (text) => new Promise((done) => res.write(text, () => done()));
      await write(': mivo\n\n');
      let sent = 0;
      for (const payload of payloads) {
        if (res.destroyed) return;
        if (reply.cutAfter !== undefined && sent >= reply.cutAfter) break;
        await write(`data: ${JSON.stringify(payload)}\n\n`);
        sent += 1;
        if (reply.chunkDelayMs) await sleep(Math.min(reply.chunkDelayMs, 10_000));
      }
      if (reply.cutAfter !== undefined) {
        req.socket.destroy();
        return;
      }
      if (!reply.error) await write('data: [DONE]\n\n');
      res.end();
    },
  };
}
