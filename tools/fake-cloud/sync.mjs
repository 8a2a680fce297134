// Per-account change log: push with per-change validation, pull paged by seq, purge.
import { fail, isRecord } from './http.mjs';

export const SYNC_FIELDS = {
  event: ['title', 'startAt', 'endAt', 'location', 'remindBeforeMin', 'repeat', 'repeatCustom', 'note', 'allDay', 'url', 'doneOn', 'skippedOn', 'subtasks', 'tags'],
  todo: ['title', 'dueAt', 'endAt', 'priority', 'done', 'note', 'allDay', 'stage', 'manualRank', 'doneAt', 'postponed', 'subtasks', 'tags', 'goalId'],
  slot: ['todoId', 'startAt', 'endAt', 'done', 'by'],
  memory: ['text', 'createdAt', 'category'],
  reminder: ['state', 'snoozeUntil', 'note'],
  goal: ['title', 'note', 'createdAt', 'archivedAt', 'emoji', 'targetAt', 'targetNote', 'doneAt', 'manualRank', 'habitIds', 'followUp'],
  habit: ['title', 'note', 'createdAt', 'archivedAt', 'cadence', 'checkIns'],
  focus: ['startAt', 'endAt', 'endedBy', 'mode', 'todoId', 'pausedMs'],
};

export const MAX_PUSH_CHANGES = 500;
export const MAX_PULL_LIMIT = 1000;
export const MAX_CHANGE_BYTES = 64 * 1024;
export const MAX_LOG_PER_ACCOUNT = 100_000;
const MAX_ID = 256;

const isClock = (c) =>
  Array.isArray(c) && c.length === 2 && Number.isFinite(c[0]) && c[0] >= 0 && typeof c[1] === 'string' && c[1] !== '' && c[1].length <= MAX_ID;

/** The first problem of one change as "<where>: <why>", or null when it is acceptable. */
export function changeProblem(change) {
  if (!isRecord(change)) return ': 不是对象';
  const fields = SYNC_FIELDS[change.kind];
  if (!fields) return '.kind: 未知类型';
  if (typeof change.itemId !== 'string' || change.itemId === '' || change.itemId.length > MAX_ID) return '.itemId: 无效';
  if (!isRecord(change.fields)) return '.fields: 不是对象';
  if (!isRecord(change.fieldTs)) return '.fieldTs: 不是对象';
  for (const name of Object.keys(change.fields)) {
    if (!fields.includes(name)) return `.fields.${name}: 未知字段`;
    if (!(name in change.fieldTs)) return `.fieldTs.${name}: 缺少时钟`;
  }
  for (const [name, clock] of Object.entries(change.fieldTs)) {
    if (!fields.includes(name)) return `.fieldTs.${name}: 未知字段`;
    if (!isClock(clock)) return `.fieldTs.${name}: 时钟无效`;
  }
  if (change.deletedAt != null && !(Number.isFinite(change.deletedAt) && change.deletedAt >= 0)) return '.deletedAt: 无效';
  if (change.restoredAt != null && !(Number.isFinite(change.restoredAt) && change.restoredAt >= 0)) return '.restoredAt: 无效';
  if (JSON.stringify(change).length > MAX_CHANGE_BYTES) return ': 太大';
  return null;
}

export function createSync(clock) {
  let logs = new Map(); // sub → {seq, items}

  const logOf = (sub) => {
    let log = logs.get(sub);
    if (!log) logs.set(sub, (log = { seq: 0, items: [] }));
    return log;
  };

  return {
    reset() {
      logs = new Map();
    },

    /** Accepts all changes or none; a refusal names every bad change as "changes.<i>.…", joined by ";". */
    push(acc, body) {
      if (!isRecord(body)) throw fail(400, 'BAD_REQUEST', '请求体不是对象');
      if (typeof body.device !== 'string' || body.device === '' || body.device.length > MAX_ID)
        throw fail(400, 'BAD_REQUEST', 'device: 无效');
      if (!Array.isArray(body.changes)) throw fail(400, 'BAD_REQUEST', 'changes: 不是列表');
      if (body.changes.length > MAX_PUSH_CHANGES)
        throw fail(400, 'BAD_REQUEST', `changes: 一次最多 ${MAX_PUSH_CHANGES} 条`);
      const problems = [];
      body.changes.forEach((change, i) => {
        const problem = changeProblem(change);
        if (problem) problems.push(`changes.${i}${problem}`);
      });
      if (problems.length) throw fail(400, 'BAD_REQUEST', problems.join(';'));
      const log = logOf(acc.sub);
      if (log.items.length + body.changes.length > MAX_LOG_PER_ACCOUNT)
        throw fail(507, 'STORAGE_FULL', '云端空间已满');
      for (const c of body.changes) {
        log.seq += 1;
        const item = { kind: c.kind, itemId: c.itemId, fields: c.fields, fieldTs: c.fieldTs, seq: log.seq };
        if (c.deletedAt != null) item.deletedAt = c.deletedAt;
        if (c.restoredAt != null) item.restoredAt = c.restoredAt;
        log.items.push(item);
      }
      return { now: clock.now() };
    },

    pull(acc, query) {
      const since = query.get('since');
      const limit = query.get('limit');
      if (since === null || !/^\d{1,15}$/.test(since)) throw fail(400, 'BAD_REQUEST', 'since: 需要非负整数');
      if (limit === null || !/^\d{1,4}$/.test(limit) || Number(limit) < 1 || Number(limit) > MAX_PULL_LIMIT)
        throw fail(400, 'BAD_REQUEST', `limit: 需要 1 到 ${MAX_PULL_LIMIT} 的整数`);
      const after = Number(since);
      const items = logOf(acc.sub).items;
      // seqs grow with the log, so the first item past the cursor is found by bisection.
      let lo = 0;
      let hi = items.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (items[mid].seq <= after) lo = mid + 1;
        else hi = mid;
      }
      return { now: clock.now(), items: items.slice(lo, lo + Number(limit)) };
    },

    /** Removes the account's records; seqs keep counting so that other devices' cursors stay valid. */
    purge(acc) {
      const log = logOf(acc.sub);
      const deleted = log.items.length;
      log.items = [];
      return { deleted };
    },

    /** Control API: the stored log of an account. */
    dump(sub) {
      const log = logs.get(sub);
      return { seq: log?.seq ?? 0, items: log?.items ?? [] };
    },
  };
}
