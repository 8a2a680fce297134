// One seeded run of three devices of one account over the fake cloud: random creates, edits,
// deletions, restores and reorders of events, to-dos and goals, reminder states, flushes in random
// order, skewed clocks, and the service failing with 503, cut connections and garbled 200 answers.
// After the faults stop and every device has flushed, all three must hold the same records, and
// further flushes must push nothing. Used by the suite (a few fixed seeds) and by the benchmark run.
import type { Client } from '../../../tools/fake-cloud/harness';
import type { FakeCloud } from '../../../tools/fake-cloud/server.mjs';
import { createCloudClient, type TokenAccess } from '../cloudClient';
import { CLOCK_KEY, type SyncTransport } from './engine';
import { mapSyncIds, toSyncId } from './ids';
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
const COMPARED = ['events', 'todos', 'trash', 'goals', 'goalTrash', 'reminders'] as const;

export interface SeedResult {
  seed: number;
  /** What differed between devices after quiescing, or kept being pushed; empty when all agree. */
  divergences: string[];
  operations: number;
  pushed: number;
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

/**
 * Every compared record of a device under its sync id, whole, sorted by id. A reminder state is its
 * travelling fields (kind and reference are its id's), its snooze time read in the service's clock:
 * each device keeps it in its own clock, converted by the offset it measured (to a few ms).
 */
async function recordsOf(d: Device, name: string): Promise<Record<string, SyncRecord[]>> {
  const s = mapSyncIds(d.state, (id) => toSyncId(name, id));
  const offset = ((await d.kv.get<number>(CLOCK_KEY)) ?? 0) as number;
  s.reminders = s.reminders.map((x) => ({
    id: x.id,
    ...(x.state !== undefined ? { state: x.state } : {}),
    ...(typeof x.snoozeUntil === 'number' ? { snoozeUntil: x.snoozeUntil + offset } : {}),
    ...(x.note !== undefined ? { note: x.note } : {}),
  }));
  return Object.fromEntries(COMPARED.map((c) => [c, [...s[c]].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))]));
}

const sortedText = (r: SyncRecord) => JSON.stringify(r, Object.keys(r).sort());

/** Equal records; a snooze time measured through two offsets may differ by their error. */
function same(x: SyncRecord | undefined, y: SyncRecord | undefined): boolean {
  if (!x || !y) return x === y;
  if (typeof x.snoozeUntil === 'number' && typeof y.snoozeUntil === 'number') {
    if (Math.abs(x.snoozeUntil - y.snoozeUntil) > SNOOZE_SLACK_MS) return false;
    return sortedText({ ...x, snoozeUntil: 0 }) === sortedText({ ...y, snoozeUntil: 0 });
  }
  return sortedText(x) === sortedText(y);
}

function describeDifference(a: Record<string, SyncRecord[]>, b: Record<string, SyncRecord[]>, who: string): string[] {
  const out: string[] = [];
  for (const c of COMPARED) {
    const left = new Map(a[c].map((r) => [r.id, r]));
    const right = new Map(b[c].map((r) => [r.id, r]));
    for (const id of new Set([...left.keys(), ...right.keys()])) {
      const l = left.get(id);
      const r = right.get(id);
      if (!same(l, r)) out.push(`${c}/${id}: d1 ${l ? sortedText(l) : '—'} ≠ ${who} ${r ? sortedText(r) : '—'}`);
    }
  }
  return out;
}

export async function runSeed(fake: FakeCloud, control: Client, seed: number, steps = 60): Promise<SeedResult> {
  const r = rng(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(r() * list.length)];
  await control.control('reset', {});
  await control.control('clock', { skewMs: Math.round((r() - 0.5) * 240_000) });
  const identity = `seed${seed}@example.com`;
  const transport = await transportFor(fake, control, identity);
  // Each device's own clock runs off the real one by up to 1.5 minutes either way.
  const skews = NAMES.map(() => Math.round((r() - 0.5) * 180_000));
  const localNow = (i: number) => Date.now() + skews[i];
  const devices = NAMES.map((name, i) => device(name, transport, { now: () => localNow(i) }));
  const localIso = (i: number) => new Date(localNow(i)).toISOString();
  for (const d of devices) await d.engine.start();
  const counters = NAMES.map(() => 0);

  const mutate = (i: number) => {
    const name = NAMES[i];
    const fresh = () => `i${++counters[i]}`;
    const roll = r();
    devices[i].change((s): SyncStateView => {
      const word = () => `${name}-${Math.floor(r() * 1000)}`;
      const edit = <K extends 'todos' | 'events' | 'goals'>(key: K, field: string, value: unknown): SyncStateView => {
        if (s[key].length === 0) return s;
        const target = pick(s[key]);
        return { ...s, [key]: s[key].map((t) => (t.id === target.id ? { ...t, [field]: value } : t)) };
      };
      if (roll < 0.12) return { ...s, todos: [...s.todos, { id: fresh(), title: word() }] };
      if (roll < 0.18) return { ...s, events: [...s.events, { id: fresh(), title: word(), startAt: '2027-01-15T09:00:00+08:00' }] };
      if (roll < 0.22) return { ...s, goals: [...s.goals, { id: fresh(), title: word(), createdAt: '2027-01-01' }] };
      if (roll < 0.34) return edit('todos', pick(['title', 'note', 'priority']), word());
      if (roll < 0.4) return edit('events', pick(['title', 'location']), word());
      if (roll < 0.44) return edit('goals', pick(['title', 'note']), word());
      if (roll < 0.5) return edit('todos', 'manualRank', Math.floor(r() * 100)); // reordering the list
      if (roll < 0.53) return edit('goals', 'manualRank', Math.floor(r() * 100));
      if (roll < 0.6 && s.todos.length) {
        const t = pick(s.todos);
        return { ...s, todos: s.todos.filter((x) => x.id !== t.id), trash: [{ ...t, deletedAt: localIso(i) }, ...s.trash] };
      }
      if (roll < 0.63 && s.goals.length) {
        const g = pick(s.goals);
        return { ...s, goals: s.goals.filter((x) => x.id !== g.id), goalTrash: [{ ...g, deletedAt: localIso(i) }, ...s.goalTrash] };
      }
      if (roll < 0.66 && s.events.length) {
        const e = pick(s.events);
        return { ...s, events: s.events.filter((x) => x.id !== e.id) };
      }
      if (roll < 0.74 && s.trash.length) {
        const { deletedAt: _d, ...t } = pick(s.trash);
        return { ...s, trash: s.trash.filter((x) => x.id !== t.id), todos: [t as SyncRecord, ...s.todos.filter((x) => x.id !== t.id)] };
      }
      if (roll < 0.78 && s.goalTrash.length) {
        const { deletedAt: _d, ...g } = pick(s.goalTrash);
        return { ...s, goalTrash: s.goalTrash.filter((x) => x.id !== g.id), goals: [g as SyncRecord, ...s.goals.filter((x) => x.id !== g.id)] };
      }
      if (roll < 0.86 && s.events.length) {
        const e = pick(s.events);
        const id = `ev:${e.id}:2027-01-15`;
        const st = pick(['done', 'skipped', 'snoozed'] as const);
        const state = { id, kind: 'event', refId: e.id, state: st, ...(st === 'snoozed' ? { snoozeUntil: localNow(i) + 600_000 } : {}) };
        return { ...s, reminders: [...s.reminders.filter((x) => x.id !== id), state] };
      }
      if (roll < 0.9) return { ...s, events: [...s.events].reverse() }; // order only, nothing travels
      return { ...s, todos: [...s.todos, { id: fresh(), title: word(), note: word() }] };
    });
  };

  const FAULTS = [
    { status: 503, body: { code: 'UNAVAILABLE', message: '服务暂时不可用' } },
    { cut: true },
    { status: 200, body: '<html><body>portal</body></html>' },
    { status: 200, body: '{"now": 1800' },
    { status: 200, body: '' },
    { status: 200, body: { ok: true } },
  ];
  for (let step = 0; step < steps; step++) {
    const i = Math.floor(r() * NAMES.length);
    mutate(i);
    if (r() < 0.15) {
      const path = pick(['/v1/sync/push', '/v1/sync/pull']);
      await control.control('faults', { path, times: 1 + Math.floor(r() * 2), ...pick(FAULTS) });
    }
    if (r() < 0.45) await devices[Math.floor(r() * NAMES.length)].engine.flush();
  }

  // Quiescing: no more faults, every device flushes in a random order until nothing moves.
  await control.control('faults', undefined, 'DELETE');
  for (let round = 0; round < 4; round++) {
    const order = [0, 1, 2].sort(() => r() - 0.5);
    for (const i of order) await devices[i].engine.flush();
  }
  const divergences: string[] = [];
  const views = await Promise.all(devices.map((d, i) => recordsOf(d, NAMES[i])));
  for (let i = 1; i < views.length; i++) divergences.push(...describeDifference(views[0], views[i], NAMES[i]));
  const sub = JSON.parse(Buffer.from(transportToken(await control.login(identity)), 'base64url').toString()).sub;
  const logLength = async () => ((await control.control(`sync?sub=${sub}`)).items as unknown[]).length;
  const before = await logLength();
  for (let round = 0; round < 2; round++) for (const d of devices) await d.engine.flush();
  const after = await logLength();
  if (after !== before) divergences.push(`kept pushing: ${after - before} more changes after quiescing`);
  for (const [i, d] of devices.entries()) {
    const st = d.engine.status();
    if (st.phase !== 'idle' || st.pending !== 0) divergences.push(`${NAMES[i]} not settled: ${st.phase}, ${st.pending} pending, ${st.lastError}`);
  }
  for (const d of devices) await d.engine.stop();
  return { seed, divergences, operations: steps, pushed: after };
}

const transportToken = (login: { accessToken: string }) => login.accessToken.split('.')[1];
