// The streaming client: turns a chat-completions answer streamed as server-sent events into the
// assistant-message events the agent reads. Every failure ends the stream with an "error" event
// whose message carries the stop reason and the error text; nothing here throws.
import { createAssistantEventStream, type AssistantEventStream } from '../agent/stream';
import { zeroUsage, type AssistantMessage, type ToolCallBlock } from '../agent/types';

export const CUT_TEXT = '流中断';
/**
 * The error text of a reply that stopped before its end: the body ended (or broke off) before the
 * server sent a finish reason or "[DONE]", so what arrived is only the first part of the answer.
 */
export const cutText = (why: string): string => `STREAM_INTERRUPTED: ${why || CUT_TEXT}`;
export const DEFAULT_IDLE_MS = 60_000;
export const idleTimeoutText = (ms: number): string => `GATEWAY_TIMEOUT: 模型 ${Math.round(ms / 1000)} 秒没有新的输出`;

export interface StreamClientOptions {
  signal?: AbortSignal;
  /** Longest pause between two pieces of the body before the stream counts as stalled. */
  idleMs?: number;
}

export function startMessage(model: string): AssistantMessage {
  return {
    role: 'assistant',
    content: [],
    api: 'openai-completions',
    provider: 'openai',
    model,
    usage: zeroUsage(),
    stopReason: 'pending',
    timestamp: Date.now(),
  };
}

const isRecord = (v: unknown): v is Record<string, any> => v !== null && typeof v === 'object' && !Array.isArray(v);
const messageOf = (err: unknown): string => (err instanceof Error ? err.message : typeof err === 'string' ? err : '');
const isAbort = (err: unknown): boolean => (err instanceof Error || isRecord(err)) && (err as { name?: unknown }).name === 'AbortError';

/**
 * The error text of a failed answer: the gateway's code (and reason) and message when it sent them.
 * The local model server nests its failure as {error: {code (the status), message, type}}; its `type`
 * names what went wrong (a context overflow is "exceed_context_size_error"), so it stands as the code.
 */
export async function failureText(response: Response): Promise<string> {
  let text = `HTTP_${response.status}`;
  let body: unknown;
  try {
    body = JSON.parse(await response.text());
  } catch {
    return text;
  }
  if (!isRecord(body)) return text;
  const nested = isRecord(body.error);
  const failure: Record<string, any> = nested ? body.error : body;
  const code = typeof failure.code === 'string' && failure.code !== '' ? failure.code : nested && typeof failure.type === 'string' && failure.type !== '' ? failure.type : '';
  if (code) text = !nested && failure.reason ? `${code}/${failure.reason}` : code;
  if (failure.message !== undefined && failure.message !== null && failure.message !== '') text += `: ${failure.message}`;
  return text;
}

interface Slot {
  block: number;
  id: string;
  name: string;
  args: string;
}

function parseArguments(text: string): Record<string, unknown> {
  if (text.trim() === '') return {};
  try {
    const value = JSON.parse(text);
    return isRecord(value) ? value : {};
  } catch {
    return {};
  }
}

class StalledError extends Error {}

/** Reads one piece of the body, giving up after `idleMs` without one. */
function readWithin(reader: ReadableStreamDefaultReader<Uint8Array>, idleMs: number): Promise<ReadableStreamReadResult<Uint8Array>> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stalled = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new StalledError(idleTimeoutText(idleMs))), idleMs);
  });
  return Promise.race([reader.read(), stalled]).finally(() => clearTimeout(timer));
}

export function streamChatCompletions(response: Promise<Response>, model: string, options: StreamClientOptions = {}): AssistantEventStream {
  const stream = createAssistantEventStream();
  const msg = startMessage(model);
  const { signal } = options;
  const idleMs = options.idleMs ?? DEFAULT_IDLE_MS;

  const fail = (reason: 'error' | 'aborted', errorMessage: string) => {
    stream.push({ type: 'error', reason, error: { ...msg, content: [...msg.content], stopReason: reason, errorMessage } });
    stream.end();
  };

  void (async () => {
    let started = false;
    let reading = false;
    // A finish reason is the server's word that the answer is whole: what may follow it (usage,
    // "[DONE]") is no part of the reply, so a connection lost after it loses nothing.
    let finish: string | null = null;
    let finishReply: (() => void) | null = null;
    let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
    const onAbort = () => void reader?.cancel().catch(() => {});
    try {
      const res = await response;
      if (!res.ok || !res.body) {
        fail('error', await failureText(res));
        return;
      }
      stream.push({ type: 'start', partial: msg });
      started = true;
      reader = res.body.getReader();
      signal?.addEventListener('abort', onAbort, { once: true });

      const decoder = new TextDecoder('utf-8');
      let buffer = '';
      let textBlock = -1; // index of the open text block, or -1
      const slots = new Map<number, Slot>();
      // A finish reason or "[DONE]" is the server's word that the answer is whole.
      let endMarked = false;

      const closeText = () => {
        if (textBlock < 0) return;
        const block = msg.content[textBlock] as { text: string };
        stream.push({ type: 'text_end', contentIndex: textBlock, content: block.text, partial: msg });
        textBlock = -1;
      };

      finishReply = () => {
        closeText();
        for (const slot of slots.values()) {
          const call: ToolCallBlock = { type: 'toolCall', id: slot.id, name: slot.name, arguments: parseArguments(slot.args) };
          msg.content[slot.block] = call;
          stream.push({ type: 'toolcall_end', contentIndex: slot.block, toolCall: call, partial: msg });
        }
        const reason = slots.size > 0 || finish === 'tool_calls' ? 'toolUse' : finish === 'length' ? 'length' : 'stop';
        stream.push({ type: 'done', reason, message: { ...msg, content: [...msg.content], stopReason: reason } });
        stream.end();
      };

      /** Handles one payload; answers false when the payload ended the stream. */
      const handle = (payload: Record<string, any>): boolean => {
        if (payload.error !== undefined && payload.error !== null && payload.error !== false) {
          const err = payload.error;
          const text = isRecord(err) && err.message !== undefined ? String(err.message) : typeof err === 'string' ? err : JSON.stringify(err);
          fail('error', text);
          return false;
        }
        if (isRecord(payload.usage)) {
          const u = payload.usage;
          const usage = msg.usage;
          if (typeof u.prompt_tokens === 'number') usage.input = u.prompt_tokens;
          if (typeof u.completion_tokens === 'number') usage.output = u.completion_tokens;
          if (typeof u.prompt_cache_hit_tokens === 'number') usage.cacheRead = u.prompt_cache_hit_tokens;
          usage.totalTokens = typeof u.total_tokens === 'number' ? u.total_tokens : usage.input + usage.output;
        }
        const choice = Array.isArray(payload.choices) ? payload.choices[0] : undefined;
        if (!isRecord(choice)) return true;
        if (typeof choice.finish_reason === 'string' && choice.finish_reason !== '') {
          finish = choice.finish_reason;
          endMarked = true;
        }
        const delta = isRecord(choice.delta) ? choice.delta : {};
        if (typeof delta.content === 'string' && delta.content !== '') {
          if (textBlock < 0) {
            msg.content.push({ type: 'text', text: '' });
            textBlock = msg.content.length - 1;
            stream.push({ type: 'text_start', contentIndex: textBlock, partial: msg });
          }
          (msg.content[textBlock] as { text: string }).text += delta.content;
          stream.push({ type: 'text_delta', contentIndex: textBlock, delta: delta.content, partial: msg });
        }
        if (Array.isArray(delta.tool_calls)) {
          for (const entry of delta.tool_calls) {
            if (!isRecord(entry)) continue;
            const index = typeof entry.index === 'number' ? entry.index : 0;
            let slot = slots.get(index);
            if (!slot) {
              closeText();
              const id = typeof entry.id === 'string' && entry.id !== '' ? entry.id : `call_${index}`;
              msg.content.push({ type: 'toolCall', id, name: '', arguments: {} });
              slot = { block: msg.content.length - 1, id, name: '', args: '' };
              slots.set(index, slot);
              stream.push({ type: 'toolcall_start', contentIndex: slot.block, partial: msg });
            }
            if (typeof entry.id === 'string' && entry.id !== '') slot.id = entry.id;
            const fn = isRecord(entry.function) ? entry.function : {};
            if (typeof fn.name === 'string') slot.name += fn.name;
            const block = msg.content[slot.block] as ToolCallBlock;
            block.id = slot.id;
            block.name = slot.name;
            if (typeof fn.arguments === 'string' && fn.arguments !== '') {
              slot.args += fn.arguments;
              stream.push({ type: 'toolcall_delta', contentIndex: slot.block, delta: fn.arguments, partial: msg });
            }
          }
        }
        return true;
      };

      const handleLine = (raw: string): boolean => {
        const line = raw.trim();
        if (line === '' || line.startsWith(':') || !line.startsWith('data:')) return true;
        const data = line.slice(5).trim();
        if (data === '[DONE]') {
          endMarked = true;
          return true; // the end of the body ends the stream, not this marker
        }
        let payload: unknown;
        try {
          payload = JSON.parse(data);
        } catch {
          return true;
        }
        return isRecord(payload) ? handle(payload) : true;
      };

      reading = true;
      for (;;) {
        const { done, value } = await readWithin(reader, idleMs);
        if (done) break;
        buffer += decoder.decode(value, { stream: true });
        const lines = buffer.split('\n');
        buffer = lines.pop() ?? '';
        for (const line of lines) {
          if (!handleLine(line)) {
            void reader.cancel().catch(() => {});
            return;
          }
        }
      }
      // A cancelled read ends like a finished body; a stop must still count as a stop.
      if (signal?.aborted) throw signal.reason ?? new DOMException('aborted', 'AbortError');
      // Whatever is left in the buffer is an unfinished line and is dropped.

      // Cut off: the text so far stays, and a half-sent tool call is never finished, so nothing runs it.
      if (!endMarked) {
        fail('error', cutText(''));
        return;
      }
      finishReply();
    } catch (err) {
      if (!started) stream.push({ type: 'start', partial: msg });
      if (err instanceof StalledError) void reader?.cancel().catch(() => {});
      const aborted = !!signal?.aborted || isAbort(err);
      if (!aborted && finish !== null && finishReply) {
        void reader?.cancel().catch(() => {});
        finishReply();
        return;
      }
      const why = messageOf(err);
      // A body that broke off while it was read is a cut reply; a stall keeps its own timeout text.
      const cut = reading && !aborted && !(err instanceof StalledError);
      fail(aborted ? 'aborted' : 'error', cut ? cutText(why) : why || CUT_TEXT);
    } finally {
      signal?.removeEventListener('abort', onAbort);
    }
  })();
  return stream;
}
