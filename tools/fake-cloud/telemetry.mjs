// Anonymous event batches and crash reports, kept in bounded lists for the tests to read.
import { fail, isRecord } from './http.mjs';

export const MAX_EVENTS_PER_BATCH = 100;
export const MAX_KEPT_EVENTS = 10_000;
export const MAX_KEPT_CRASHES = 1000;
export const CRASH_KINDS = ['crash', 'ai_error'];
const isText = (v, max) => typeof v === 'string' && v !== '' && v.length <= max;

export function createTelemetry() {
  let batches = [];
  let crashes = [];
  let keptEvents = 0;

  return {
    reset() {
      batches = [];
      crashes = [];
      keptEvents = 0;
    },

    events(body) {
      if (!isRecord(body)) throw fail(400, 'BAD_REQUEST', '请求体不是对象');
      if (!isText(body.anonId, 100)) throw fail(400, 'BAD_REQUEST', 'anonId: 无效');
      if (!isText(body.version, 32)) throw fail(400, 'BAD_REQUEST', 'version: 无效');
      const { events } = body;
      if (!Array.isArray(events) || events.length === 0) throw fail(400, 'BAD_REQUEST', 'events: 需要非空列表');
      if (events.length > MAX_EVENTS_PER_BATCH)
        throw fail(400, 'BAD_REQUEST', `events: 一次最多 ${MAX_EVENTS_PER_BATCH} 条`);
      events.forEach((e, i) => {
        if (!isRecord(e) || !isText(e.name, 64) || !Number.isFinite(e.ts))
          throw fail(400, 'BAD_REQUEST', `events.${i}: 无效`);
        if (e.props !== undefined && !isRecord(e.props)) throw fail(400, 'BAD_REQUEST', `events.${i}.props: 不是对象`);
      });
      batches.push({ anonId: body.anonId, version: body.version, events });
      keptEvents += events.length;
      while (keptEvents > MAX_KEPT_EVENTS && batches.length > 1) keptEvents -= batches.shift().events.length;
      return { accepted: events.length };
    },

    crash(body) {
      if (!isRecord(body)) throw fail(400, 'BAD_REQUEST', '请求体不是对象');
      if (!CRASH_KINDS.includes(body.kind)) throw fail(400, 'BAD_REQUEST', 'kind: 无效');
      if (!isText(body.message, 500)) throw fail(400, 'BAD_REQUEST', 'message: 无效');
      if (body.stack !== undefined && !isText(body.stack, 2000)) throw fail(400, 'BAD_REQUEST', 'stack: 无效');
      if (!isText(body.version, 32)) throw fail(400, 'BAD_REQUEST', 'version: 无效');
      if (!Number.isFinite(body.ts)) throw fail(400, 'BAD_REQUEST', 'ts: 无效');
      const report = { kind: body.kind, message: body.message, version: body.version, ts: body.ts };
      if (body.stack !== undefined) report.stack = body.stack;
      crashes.push(report);
      if (crashes.length > MAX_KEPT_CRASHES) crashes.shift();
      return { ok: true };
    },

    dump: () => ({ batches, crashes }),
  };
}
