// @vitest-environment node
// One signed-in device with a heavy profile (20,000 to-dos, 15,000 of them done, with notes,
// activity and subtasks, and 5,000 events): a flush with nothing changed, a flush with one to-do
// renamed, and a flush that pulls 1,000 changes made on another device. The checkpoint goes through
// a repository that keeps values as JSON text, as the real one does. Besides the times, the pull
// reports the longest stretch it held the event loop (what the page would feel as a freeze):
//   npx vitest bench web/account/sync/flush.bench.ts --run
import { afterAll, bench, describe } from 'vitest';
import { fakeKv, type FakeKv } from '../../shell/store/fakeKv';
import { checkpointKey } from './engine';
import { mapSyncIds, toSyncId } from './ids';
import { LEDGER_KEY } from './ledger';
import { emptySnapshot, emptyState, type SyncChange, type SyncRecord, type SyncStateView } from './model';
import { diffSnapshot } from './snapshot';
import { device, memoryService } from './testKit';

const TODOS = 20_000;
const EVENTS = 5_000;
const PULLED = 1_000;

const todo = (i: number): SyncRecord => ({
  id: `t${i}`,
  title: `待办 ${i}`,
  dueAt: '2027-01-15T09:00:00+08:00',
  priority: ['high', 'mid', 'low'][i % 3],
  done: i < 15_000,
  ...(i < 15_000 ? { doneAt: '2026-06-01T09:00:00.000Z' } : {}),
  note: i % 3 === 0 ? '带一段备注,**加粗**和 [链接](https://example.com),再写几句说明这件事为什么要做' : undefined,
  subtasks: i % 4 === 0 ? [{ id: `s${i}a`, title: '子任务一', done: true }, { id: `s${i}b`, title: '子任务二', done: false }] : undefined,
  tags: ['工作'],
  activity: [{ at: '2026-01-01T09:00:00.000Z', text: '创建' }, { at: '2026-06-01T09:00:00.000Z', text: '完成' }],
});
const event = (i: number): SyncRecord => ({
  id: `e${i}`,
  title: `日程 ${i}`,
  startAt: '2027-01-15T09:00:00+08:00',
  endAt: '2027-01-15T10:00:00+08:00',
  remindBeforeMin: 15,
  repeat: i % 17 === 0 ? 'weekly' : 'none',
  ...(i % 17 === 0 ? { skippedOn: ['2027-01-22', '2027-02-05'] } : {}),
  location: '会议室',
  activity: [],
});
const heavy: SyncStateView = {
  ...emptyState(),
  todos: Array.from({ length: TODOS }, (_, i) => todo(i)),
  events: Array.from({ length: EVENTS }, (_, i) => event(i)),
};

/** Values written as JSON text and parsed on reading, as the SQLite repository does. */
function asText(kv: FakeKv): FakeKv {
  const texts = new Map<string, string>();
  return {
    ...kv,
    async get<T>(key: string) {
      return (texts.has(key) ? JSON.parse(texts.get(key)!) : kv.get(key)) as T | null;
    },
    async set(key, value) {
      kv.sets.push(key);
      texts.set(key, JSON.stringify(value));
    },
  };
}

/** A device that has synchronised all of `heavy` already: its checkpoint and ledger say so. */
async function syncedDevice() {
  const service = memoryService();
  const view = mapSyncIds(heavy, (id) => toSyncId('d1', id));
  const snap = diffSnapshot(emptySnapshot(), view, 1, 'd1').snapshot;
  const owner = Object.fromEntries([...heavy.todos.map((t) => [`todo/${t.id}`, 'u1']), ...heavy.events.map((e) => [`event/${e.id}`, 'u1'])]);
  const kv = asText(
    fakeKv({
      [checkpointKey('u1')]: { v: 1, snap, outbox: {}, cursor: 0, stuck: {}, pushedTotal: 0, lastOkAt: null },
      [LEDGER_KEY]: { owner, declined: {}, chosen: ['u1'] },
    }),
  );
  const d = device('d1', service.transport, { kv, initial: heavy, now: () => Date.now() });
  await d.engine.start();
  console.info('[sync flush] after start', JSON.stringify({ ...d.engine.status(), leftBehindBy: undefined }));
  return { d, service, kv };
}

/** Runs `work` while measuring the longest gap between turns of the event loop. */
async function longestHold(work: () => Promise<void>): Promise<number> {
  let last = performance.now();
  let longest = 0;
  const probe = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 1);
  try {
    await work();
  } finally {
    clearInterval(probe);
  }
  return Math.max(longest, performance.now() - last);
}

const holds: Record<string, number[]> = {};
const checkpointWrites: number[] = [];
const note = (name: string, ms: number) => (holds[name] ??= []).push(ms);
afterAll(() => {
  console.info(`[sync flush] nothing changed: checkpoint writes per flush ${checkpointWrites.join(' ')}`);
  for (const [name, list] of Object.entries(holds)) {
    const sorted = [...list].sort((a, b) => a - b);
    console.info(`[sync flush] ${name}: longest hold median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, max ${sorted.at(-1)!.toFixed(1)} ms`);
  }
});

describe(`flush over ${TODOS.toLocaleString('en')} to-dos and ${EVENTS.toLocaleString('en')} events`, async () => {
  const { d, service, kv } = await syncedDevice();
  let round = 0;

  bench(
    'nothing changed',
    async () => {
      const writes = () => kv.sets.filter((k) => k === checkpointKey('u1')).length;
      const before = writes();
      note('nothing changed', await longestHold(() => d.engine.flush()));
      checkpointWrites.push(writes() - before);
    },
    { iterations: 10, time: 0, warmupIterations: 1 },
  );

  bench(
    'one to-do renamed',
    async () => {
      const i = ++round;
      note(
        'one change',
        await longestHold(async () => {
          d.change((s) => ({ ...s, todos: s.todos.map((t, at) => (at === 15_001 ? { ...t, title: `改名 ${i}` } : t)) }));
          await d.engine.flush();
        }),
      );
    },
    { iterations: 10, time: 0, warmupIterations: 1 },
  );

  bench(
    `a pull of ${PULLED.toLocaleString('en')} changes`,
    async () => {
      const i = ++round;
      const at = Date.now();
      const changes: SyncChange[] = Array.from({ length: PULLED }, (_, k) => ({
        kind: 'todo',
        itemId: `d1:t${15_000 + ((k * 5 + i) % 5_000)}`,
        fields: { title: `别处改 ${i}-${k}`, priority: 'high' },
        fieldTs: { title: [at + k, 'd2'], priority: [at + k, 'd2'] },
      }));
      await service.transport.push({ device: 'd2', changes });
      note('pull of 1,000', await longestHold(() => d.engine.flush()));
    },
    { iterations: 5, time: 0, warmupIterations: 1 },
  );
});
