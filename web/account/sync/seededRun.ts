// One seeded run of three devices of one account over the fake cloud: random creates, edits (nested
// ones too), deletions, restores and reorders of events, to-dos, slots, facts, goals, habits and focus
// records, reminder states of events and to-dos; flushes in random order, overlapping each other and
// the edits; skewed clocks; the service failing with 503, cut connections and garbled 200 answers;
// pushes the service applies whose answer is lost; and devices whose process ends mid-flush or
// between the stores' save of a pulled page and the checkpoint, started again from what their stores
// and their disk hold. After the faults stop and every device has flushed, all three must hold the
// same records, whole and compared at every depth, further flushes must push nothing, and no write
// may end losing to the value its device had seen when it was made. The order of the random steps
// follows the seed; how requests interleave with them also depends on timing. Used by the suite (a
// few fixed seeds) and by the benchmark run.
import type { Client } from '../../../tools/fake-cloud/harness';
import type { FakeCloud } from '../../../tools/fake-cloud/server.mjs';
import { fakeKv, type FakeKv } from '../../shell/store/fakeKv';
import { createCloudClient, type TokenAccess } from '../cloudClient';
import { CLOCK_KEY, type SyncTransport } from './engine';
import { mapSyncIds, parseReminderId, toSyncId } from './ids';
import type { SyncRecord, SyncStateView } from './model';
import { device, type Device } from './testKit';

/** mulberry32: small and seeded, so a failing run can be replayed by its seed. */
export function rng(seed: number): () => number {
  return () => {
    seed |= 0;
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const NAMES = ['d1', 'd2', 'd3'];
const SNOOZE_SLACK_MS = 2000;
const COMPARED = ['events', 'todos', 'trash', 'slots', 'facts', 'goals', 'goalTrash', 'habits', 'habitTrash', 'focus', 'reminders'] as const;
type Compared = (typeof COMPARED)[number];
/** Where each kind's records live: its live list first, then its trash. */
const LISTS: Record<string, Compared[]> = {
  todo: ['todos', 'trash'],
  event: ['events'],
  slot: ['slots'],
  memory: ['facts'],
  goal: ['goals', 'goalTrash'],
  habit: ['habits', 'habitTrash'],
  focus: ['focus'],
  reminder: ['reminders'],
};

export interface SeedResult {
  seed: number;
  /** What differed between devices after quiescing, or kept being pushed; empty when all agree. */
  divergences: string[];
  /** Fields whose final value is one that a later write, made by a device that had seen it, replaced. */
  lostWrites: string[];
  operations: number;
  pushed: number;
  restarts: number;
}

/** A device's way to the fake cloud, signed in as `identity`, its tokens held in memory. */
export async function transportFor(fake: FakeCloud, control: Client, identity: string): Promise<SyncTransport> {
  const { accessToken, refreshToken } = await control.login(identity);
  const items: Record<string, string> = { mivo_token: accessToken, mivo_refresh: refreshToken };
  const tokens: TokenAccess = { read: (n) => items[n] ?? null, write: async (n, v) => void (items[n] = v), remove: async (n) => void delete items[n] };
  const client = createCloudClient({ base: fake.base, tokens });
  return {
    push: (body) => client.authedJson('/v1/sync/push', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }),
    pull: (since, limit) => client.authedJson(`/v1/sync/pull?since=${since}&limit=${limit}`, { method: 'GET' }),
  };
}

/** JSON text with the members of every record sorted, at every depth. */
export function canonical(v: unknown): string {
  return JSON.stringify(v === undefined ? null : v, (_key, x: unknown) =>
    x !== null && typeof x === 'object' && !Array.isArray(x)
      ? Object.fromEntries(Object.keys(x).sort().map((k) => [k, (x as Record<string, unknown>)[k]]))
      : x,
  );
}

/**
 * Every compared record of a device under its sync id, whole, sorted by id. A reminder state is its
 * travelling fields (kind and reference are its id's), its snooze time read in the service's clock:
 * each device keeps it in its own clock, converted by the offset it measured (to a few ms).
 */
async function recordsOf(d: Device, kv: FakeKv, name: string): Promise<Record<Compared, SyncRecord[]>> {
  const s = mapSyncIds(d.state, (id) => toSyncId(name, id));
  const offset = ((await kv.get<number>(CLOCK_KEY)) ?? 0) as number;
  s.reminders = s.reminders.map((x) => ({
    id: x.id,
    ...(x.state !== undefined ? { state: x.state } : {}),
    ...(typeof x.snoozeUntil === 'number' ? { snoozeUntil: x.snoozeUntil + offset } : {}),
    ...(x.note !== undefined ? { note: x.note } : {}),
  }));
  return Object.fromEntries(COMPARED.map((c) => [c, [...s[c]].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))])) as Record<Compared, SyncRecord[]>;
}

/** Equal records at every depth; a snooze time measured through two offsets may differ by their error. */
function same(x: SyncRecord | undefined, y: SyncRecord | undefined): boolean {
  if (!x || !y) return x === y;
  if (typeof x.snoozeUntil === 'number' && typeof y.snoozeUntil === 'number') {
    if (Math.abs(x.snoozeUntil - y.snoozeUntil) > SNOOZE_SLACK_MS) return false;
    return canonical({ ...x, snoozeUntil: 0 }) === canonical({ ...y, snoozeUntil: 0 });
  }
  return canonical(x) === canonical(y);
}

function describeDifference(a: Record<Compared, SyncRecord[]>, b: Record<Compared, SyncRecord[]>, who: string): string[] {
  const out: string[] = [];
  for (const c of COMPARED) {
    const left = new Map(a[c].map((r) => [r.id, r]));
    const right = new Map(b[c].map((r) => [r.id, r]));
    for (const id of new Set([...left.keys(), ...right.keys()])) {
      const l = left.get(id);
      const r = right.get(id);
      if (!same(l, r)) out.push(`${c}/${id}: d1 ${l ? canonical(l) : '—'} ≠ ${who} ${r ? canonical(r) : '—'}`);
    }
  }
  return out;
}

/** One write of one field, with the value its device held for that field when it was made. */
interface Write {
  kind: string;
  syncId: string;
  field: string;
  value: string;
  seen: string;
  by: string;
}

/** Writes whose device had seen the value that ended up winning: that value beat a newer write. */
function lostWrites(writes: Write[], view: Record<Compared, SyncRecord[]>): string[] {
  const out: string[] = [];
  for (const w of writes) {
    const record = LISTS[w.kind].map((c) => view[c].find((r) => r.id === w.syncId)).find(Boolean);
    if (!record) continue; // gone for good: nothing to win
    const final = canonical(record[w.field]);
    if (final === w.seen && final !== w.value) out.push(`${w.kind}/${w.syncId}.${w.field}: ${w.by} wrote ${w.value} over ${w.seen}, which won`);
  }
  return out;
}

/** One device's running program: its stores, its engine, and whether the process is still there. */
interface Program {
  d: Device;
  alive: boolean;
  /** Settles when the process ends. */
  ended: Promise<void>;
  end: () => void;
}

const never = <T>(): Promise<T> => new Promise<T>(() => {});
const pause = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export async function runSeed(fake: FakeCloud, control: Client, seed: number, steps = 80): Promise<SeedResult> {
  const r = rng(seed);
  // Decisions taken inside requests and hand-overs, whose order depends on timing: kept apart so the
  // runner's own sequence stays the seed's.
  const chance = rng(seed ^ 0x5bd1e995);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(r() * list.length)];
  await control.control('reset', {});
  await control.control('clock', { skewMs: Math.round((r() - 0.5) * 240_000) });
  const identity = `seed${seed}@example.com`;
  const transport = await transportFor(fake, control, identity);
  // Each device's own clock runs off the real one by up to 1.5 minutes either way.
  const skews = NAMES.map(() => Math.round((r() - 0.5) * 180_000));
  const localNow = (i: number) => Date.now() + skews[i];
  const localIso = (i: number) => new Date(localNow(i)).toISOString();
  const disks = NAMES.map(() => fakeKv());
  let calm = false;
  let restarts = 0;

  function launch(i: number, state?: SyncStateView): Program {
    let end!: () => void;
    const program: Program = { d: null as never, alive: true, ended: new Promise<void>((res) => (end = res)), end: () => {} };
    program.end = () => {
      program.alive = false;
      end();
    };
    // The disk takes writes in order, a moment later; what has not landed when the process ends is lost.
    let tail: Promise<unknown> = Promise.resolve();
    const disk = disks[i];
    const kv: FakeKv = {
      ...disk,
      set(key, value) {
        if (!program.alive) return never();
        const copy = JSON.parse(JSON.stringify(value ?? null));
        const landed = tail.then(() => pause(Math.floor(chance() * 3))).then(() => (program.alive ? disk.set(key, copy) : never<void>()));
        tail = landed.catch(() => {});
        return landed;
      },
    };
    const lossy: SyncTransport = {
      async push(body) {
        if (!program.alive) return never();
        const answer = await transport.push(body);
        if (!program.alive) return never();
        // The service has the batch; its answer never arrives.
        if (!calm && chance() < 0.08) throw new Error('回答在路上丢了');
        return answer;
      },
      async pull(since, limit) {
        if (!program.alive) return never();
        const answer = await transport.pull(since, limit);
        return program.alive ? answer : never();
      },
    };
    const d: Device = device(NAMES[i], lossy, {
      kv,
      initial: state,
      now: () => localNow(i),
      // As the stores do: the lists are in place (and saved) at once, the hand-over settles later.
      applyState: async (s) => {
        if (!program.alive) return never();
        d.change(() => s);
        await pause(Math.floor(chance() * 3));
        if (!calm && chance() < 0.06) program.end(); // the process ends before the checkpoint is written
        if (!program.alive) return never();
      },
    });
    program.d = d;
    return program;
  }

  const programs = NAMES.map((_, i) => launch(i));
  const running: Promise<unknown>[] = [];
  /** Runs an engine call without waiting for it; a process that ends takes its calls with it. */
  const background = (p: Program, call: Promise<unknown>) => running.push(Promise.race([call, p.ended]));
  const settleRunning = async () => {
    while (running.length) await Promise.all(running.splice(0));
  };
  /** A device whose process ended starts again from what its stores and its disk hold. */
  const revive = (i: number) => {
    if (programs[i].alive) return;
    programs[i] = launch(i, programs[i].d.state);
    restarts += 1;
    background(programs[i], programs[i].d.engine.start());
  };
  for (const p of programs) await p.d.engine.start();

  const counters = NAMES.map(() => 0);
  let unique = 0;
  const writes: Write[] = [];
  const word = (i: number) => `${NAMES[i]}-${++unique}`;

  const mutate = (i: number) => {
    const name = NAMES[i];
    const d = programs[i].d;
    const fresh = () => `i${++counters[i]}`;
    const roll = r();
    /** Records each travelling field the change sets, with what this device held for it. */
    const wrote = (kind: string, before: SyncRecord | undefined, after: SyncRecord, fields: string[]) => {
      // A reminder state's id names its event or to-do, whose id is the one to map.
      const parts = kind === 'reminder' ? parseReminderId(after.id) : null;
      const syncId = parts ? `${parts.prefix}:${toSyncId(name, parts.ref)}:${parts.date}` : toSyncId(name, after.id);
      for (const field of fields) writes.push({ kind, syncId, field, value: canonical(after[field]), seen: canonical(before?.[field]), by: name });
    };
    d.change((s): SyncStateView => {
      type Live = 'todos' | 'events' | 'goals' | 'habits' | 'slots' | 'facts' | 'focus';
      const edit = (key: Live, kind: string, fields: string[], make: (old: SyncRecord) => Record<string, unknown>): SyncStateView => {
        if (s[key].length === 0) return s;
        const target = pick(s[key]);
        const next = { ...target, ...make(target) } as SyncRecord;
        wrote(kind, target, next, fields);
        return { ...s, [key]: s[key].map((t) => (t.id === target.id ? next : t)) };
      };
      const add = (key: Live, kind: string, record: SyncRecord): SyncStateView => {
        wrote(kind, undefined, record, Object.keys(record).filter((f) => f !== 'id'));
        return { ...s, [key]: [...s[key], record] };
      };
      const trashOne = (live: 'todos' | 'goals' | 'habits', trash: 'trash' | 'goalTrash' | 'habitTrash'): SyncStateView => {
        if (!s[live].length) return s;
        const t = pick(s[live]);
        return { ...s, [live]: s[live].filter((x) => x.id !== t.id), [trash]: [{ ...t, deletedAt: localIso(i) }, ...s[trash]] };
      };
      const restoreOne = (live: 'todos' | 'goals' | 'habits', trash: 'trash' | 'goalTrash' | 'habitTrash'): SyncStateView => {
        if (!s[trash].length) return s;
        const { deletedAt: _d, ...t } = pick(s[trash]);
        return { ...s, [trash]: s[trash].filter((x) => x.id !== t.id), [live]: [t as SyncRecord, ...s[live].filter((x) => x.id !== t.id)] };
      };
      const dropOne = (key: 'events' | 'slots' | 'facts'): SyncStateView => {
        if (!s[key].length) return s;
        const t = pick(s[key]);
        return { ...s, [key]: s[key].filter((x) => x.id !== t.id) };
      };
      const remind = (prefix: 'ev' | 'td', owners: SyncRecord[]): SyncStateView => {
        if (!owners.length) return s;
        const owner = pick(owners);
        const id = `${prefix}:${owner.id}:2027-01-15`;
        const old = s.reminders.find((x) => x.id === id);
        const st = pick(['done', 'skipped', 'snoozed'] as const);
        const next: SyncRecord = { id, kind: prefix === 'td' ? 'todo' : 'event', refId: owner.id, state: st, note: word(i), ...(st === 'snoozed' ? { snoozeUntil: localNow(i) + 600_000 } : {}) };
        wrote('reminder', old, next, ['note']);
        return { ...s, reminders: [...s.reminders.filter((x) => x.id !== id), next] };
      };
      const subtasks = (old: SyncRecord) => {
        const list = Array.isArray(old.subtasks) ? (old.subtasks as Array<Record<string, unknown>>) : [];
        if (list.length && r() < 0.6) {
          // a nested change: one subtask ticked (and renamed, so every written value is new)
          const j = Math.floor(r() * list.length);
          return { subtasks: list.map((st, k) => (k === j ? { ...st, done: !st.done, title: word(i) } : st)) };
        }
        return { subtasks: [...list, { id: `s${++unique}`, title: word(i), done: false }] };
      };
      const repeatCustom = () => ({ repeat: 'custom', repeatCustom: { unit: pick(['week', 'month'] as const), interval: 1 + Math.floor(r() * 52), weekdays: [1 + Math.floor(r() * 7)], end: { count: ++unique } } });

      if (roll < 0.08) return add('todos', 'todo', { id: fresh(), title: word(i), note: word(i) });
      if (roll < 0.12) return add('events', 'event', { id: fresh(), title: word(i), startAt: '2027-01-15T09:00:00+08:00' });
      if (roll < 0.14) return add('goals', 'goal', { id: fresh(), title: word(i), createdAt: '2027-01-01' });
      if (roll < 0.16) return add('habits', 'habit', { id: fresh(), title: word(i), cadence: { per: 'day', times: 1 }, checkIns: [] });
      if (roll < 0.18 && s.todos.length) return add('slots', 'slot', { id: fresh(), todoId: pick(s.todos).id, startAt: word(i), endAt: word(i) });
      if (roll < 0.2) return add('facts', 'memory', { id: fresh(), text: word(i), category: 'profile' });
      if (roll < 0.22) return add('focus', 'focus', { id: fresh(), startAt: word(i), endAt: word(i), mode: 'pomodoro', endedBy: 'done' });
      if (roll < 0.3) {
        const field = pick(['title', 'note', 'priority']);
        return edit('todos', 'todo', [field], () => ({ [field]: word(i) }));
      }
      if (roll < 0.33) return edit('todos', 'todo', ['manualRank'], () => ({ manualRank: ++unique })); // reordering the list
      if (roll < 0.37) return edit('todos', 'todo', ['subtasks'], subtasks);
      if (roll < 0.4) return edit('events', 'event', ['title'], () => ({ title: word(i) }));
      if (roll < 0.42) return edit('events', 'event', ['location'], () => ({ location: word(i) }));
      if (roll < 0.44) return edit('events', 'event', ['repeat', 'repeatCustom'], repeatCustom);
      if (roll < 0.46) return edit('events', 'event', ['subtasks'], subtasks);
      if (roll < 0.48) return edit('goals', 'goal', ['title'], () => ({ title: word(i) }));
      if (roll < 0.5) return edit('goals', 'goal', ['manualRank'], () => ({ manualRank: ++unique }));
      if (roll < 0.53) return edit('habits', 'habit', ['checkIns'], (h) => ({ checkIns: [...((h.checkIns as string[]) ?? []), word(i)] }));
      if (roll < 0.55) return edit('slots', 'slot', ['startAt'], () => ({ startAt: word(i) }));
      if (roll < 0.57) return edit('facts', 'memory', ['text'], () => ({ text: word(i) }));
      if (roll < 0.58) return edit('focus', 'focus', ['pausedMs'], () => ({ pausedMs: ++unique }));
      if (roll < 0.63) return trashOne('todos', 'trash');
      if (roll < 0.65) return trashOne('goals', 'goalTrash');
      if (roll < 0.67) return trashOne('habits', 'habitTrash');
      if (roll < 0.69) return dropOne('events');
      if (roll < 0.7) return dropOne('slots');
      if (roll < 0.71) return dropOne('facts');
      if (roll < 0.76) return restoreOne('todos', 'trash');
      if (roll < 0.78) return restoreOne('goals', 'goalTrash');
      if (roll < 0.8) return restoreOne('habits', 'habitTrash');
      if (roll < 0.86) return remind('ev', s.events);
      if (roll < 0.91) return remind('td', s.todos);
      return { ...s, events: [...s.events].reverse() }; // order only, nothing travels
    });
  };

  const FAULTS = [
    { status: 503, body: { code: 'UNAVAILABLE', message: '服务暂时不可用' } },
    { cut: true },
    { status: 200, body: '<html><body>portal</body></html>' },
    { status: 200, body: '{"now": 1800' },
    { status: 200, body: '' },
    { status: 200, body: { ok: true } },
    { delayMs: 15 }, // a slow answer: edits and other flushes go on meanwhile
  ];
  for (let step = 0; step < steps; step++) {
    const i = Math.floor(r() * NAMES.length);
    revive(i);
    mutate(i);
    if (r() < 0.15) {
      const path = pick(['/v1/sync/push', '/v1/sync/pull']);
      await control.control('faults', { path, times: 1 + Math.floor(r() * 2), ...pick(FAULTS) });
    }
    const roll = r();
    const j = Math.floor(r() * NAMES.length);
    revive(j);
    if (roll < 0.3) await Promise.race([programs[j].d.engine.flush(), programs[j].ended]);
    else if (roll < 0.55) background(programs[j], programs[j].d.engine.flush()); // overlaps what follows
    else if (roll < 0.6) programs[j].end(); // the process ends wherever it is
    if (r() < 0.3) await pause(Math.floor(r() * 6));
    if (r() < 0.15) await settleRunning();
  }

  // Quiescing: no more faults or endings, every device flushes in a random order until nothing moves.
  calm = true;
  await control.control('faults', undefined, 'DELETE');
  for (let i = 0; i < NAMES.length; i++) revive(i);
  await settleRunning();
  for (let i = 0; i < NAMES.length; i++) revive(i); // ended by a hand-over just before the calm
  await settleRunning();
  for (let round = 0; round < 4; round++) {
    const order = [0, 1, 2].sort(() => r() - 0.5);
    for (const i of order) await programs[i].d.engine.flush();
  }
  const divergences: string[] = [];
  const views = await Promise.all(programs.map((p, i) => recordsOf(p.d, disks[i], NAMES[i])));
  for (let i = 1; i < views.length; i++) divergences.push(...describeDifference(views[0], views[i], NAMES[i]));
  const sub = JSON.parse(Buffer.from(transportToken(await control.login(identity)), 'base64url').toString()).sub;
  const logLength = async () => ((await control.control(`sync?sub=${sub}`)).items as unknown[]).length;
  const before = await logLength();
  for (let round = 0; round < 2; round++) for (const p of programs) await p.d.engine.flush();
  const after = await logLength();
  if (after !== before) divergences.push(`kept pushing: ${after - before} more changes after quiescing`);
  for (const [i, p] of programs.entries()) {
    const st = p.d.engine.status();
    if (st.phase !== 'idle' || st.pending !== 0) divergences.push(`${NAMES[i]} not settled: ${st.phase}, ${st.pending} pending, ${st.lastError}`);
  }
  for (const p of programs) await p.d.engine.stop();
  return { seed, divergences, lostWrites: lostWrites(writes, views[0]), operations: steps, pushed: after, restarts };
}

const transportToken = (login: { accessToken: string }) => login.accessToken.split('.')[1];
