// The per-item snapshot of what was last synchronised, and the diff of the current state against it.
import {
  emptySnapshot,
  lifeMembers,
  lifeOf,
  type Life,
  SYNC_FIELDS,
  SYNC_KINDS,
  type FieldClock,
  type SnapshotEntry,
  type SyncChange,
  type SyncKind,
  type SyncRecord,
  type SyncSnapshot,
  type SyncStateView,
} from './model';

export interface BuiltEntry {
  fields: Record<string, unknown>;
  deletedAt: number | null;
}

type Built = Record<SyncKind, Map<string, BuiltEntry>>;

const present = (r: SyncRecord, f: string) => Object.prototype.hasOwnProperty.call(r, f) && r[f] !== undefined;

function entryOf(kind: SyncKind, r: SyncRecord, trashed: boolean): BuiltEntry {
  const fields: Record<string, unknown> = {};
  for (const f of SYNC_FIELDS[kind]) if (present(r, f)) fields[f] = r[f];
  let deletedAt: number | null = null;
  if (trashed && typeof r.deletedAt === 'string') {
    const ms = Date.parse(r.deletedAt);
    deletedAt = Number.isFinite(ms) ? ms : null;
  }
  return { fields, deletedAt };
}

/** Per kind and id, the record's travelling fields and, for trash entries, its deletion time. */
export function buildSnapshot(state: SyncStateView): Built {
  const built = Object.fromEntries(SYNC_KINDS.map((k) => [k, new Map<string, BuiltEntry>()])) as Built;
  const put = (kind: SyncKind, list: SyncRecord[], trashed: boolean) => {
    for (const r of list) built[kind].set(r.id, entryOf(kind, r, trashed));
  };
  put('event', state.events, false);
  put('todo', state.todos, false);
  put('todo', state.trash, true); // after the live list: a to-do in both counts as deleted
  put('slot', state.slots, false);
  put('memory', state.facts, false);
  put('reminder', state.reminders, false);
  put('goal', state.goals, false);
  put('goal', state.goalTrash, true);
  put('habit', state.habits, false);
  put('habit', state.habitTrash, true);
  put('focus', state.focus, false);
  return built;
}

const json = (v: unknown) => JSON.stringify(v === undefined ? null : v);

/** Equal by JSON text (absent counting as null); plain values are compared without serialising. */
export function sameValue(a: unknown, b: unknown): boolean {
  const na = a === undefined ? null : a;
  const nb = b === undefined ? null : b;
  if (na === nb) return typeof na !== 'number' || Number.isFinite(na);
  if (na === null || nb === null || typeof na !== 'object' || typeof nb !== 'object') {
    // NaN and ±Infinity write as null; anything else of different plain values differs.
    return json(na) === json(nb);
  }
  return json(na) === json(nb);
}

export interface DiffResult {
  changes: SyncChange[];
  snapshot: SyncSnapshot;
}

/** `held`: kinds whose store is not there yet; their snapshot entries are carried as they are. */
export function diffSnapshot(
  snapshot: SyncSnapshot,
  state: SyncStateView,
  time: number,
  device: string,
  held: ReadonlySet<string> = new Set(),
): DiffResult {
  const built = buildSnapshot(state);
  const next = emptySnapshot();
  next.pref = snapshot.pref ?? {};
  const changes: SyncChange[] = [];

  for (const kind of SYNC_KINDS) {
    const before = snapshot[kind] ?? {};
    if (held.has(kind)) {
      next[kind] = before;
      continue;
    }
    const after: Record<string, SnapshotEntry> = {};
    for (const [id, cur] of built[kind]) {
      const s = Object.prototype.hasOwnProperty.call(before, id) ? before[id] : undefined;
      const changed: Record<string, unknown> = {};
      const changedTs: Record<string, FieldClock> = {};
      for (const f of SYNC_FIELDS[kind]) {
        const has = Object.prototype.hasOwnProperty.call(cur.fields, f);
        const differs = s ? !sameValue(s.fields?.[f], cur.fields[f]) : has;
        if (!differs) continue;
        changed[f] = has ? cur.fields[f] : null;
        // An edit here always supersedes the value this device last saw: a clock that lags behind
        // another device's (skew, a re-learned offset) would otherwise lose everywhere but here.
        const seen = s?.fieldTs?.[f];
        changedTs[f] = [Array.isArray(seen) && typeof seen[0] === 'number' && seen[0] >= time ? seen[0] + 1 : time, device];
      }
      // The snapshot's life stands unless the item moved between a live list and a trash here.
      const was = lifeOf(s);
      let life: Life = was;
      if (cur.deletedAt !== null && was.deletedAt === null) life = { restoredAt: was.restoredAt, deletedAt: cur.deletedAt };
      else if (cur.deletedAt === null && was.deletedAt !== null && kind !== 'reminder') {
        // Brought back: later than every deletion and restore this device knows of, whatever its clock.
        life = { restoredAt: Math.max(time, was.restoredAt + 1, was.deletedAt + 1), deletedAt: null };
      }
      const lifeMoved = life !== was;
      const nothing = Object.keys(changed).length === 0;
      if (s && nothing && !lifeMoved) {
        after[id] = s; // unchanged: the entry is kept as it is
        continue;
      }
      const fields = { ...(s?.fields ?? {}) };
      for (const [f, v] of Object.entries(changed)) {
        if (v === null) delete fields[f];
        else fields[f] = v;
      }
      after[id] = { fields, fieldTs: { ...(s?.fieldTs ?? {}), ...changedTs }, deletedAt: life.deletedAt, ...(life.restoredAt > 0 ? { restoredAt: life.restoredAt } : {}) };
      if (Object.keys(changed).length > 0 || lifeMoved) {
        changes.push({ kind, itemId: id, fields: changed, fieldTs: changedTs, ...lifeMembers(life) });
      }
    }
    for (const [id, s] of Object.entries(before)) {
      if (built[kind].has(id) || kind === 'reminder') continue;
      // Gone from every list without passing through a trash: that is a deletion too, once.
      const was = lifeOf(s);
      if (was.deletedAt !== null) {
        after[id] = s;
        continue;
      }
      const life: Life = { restoredAt: was.restoredAt, deletedAt: time };
      after[id] = { ...s, deletedAt: time };
      changes.push({ kind, itemId: id, fields: {}, fieldTs: {}, ...lifeMembers(life) });
    }
    next[kind] = after;
  }
  return { changes, snapshot: next };
}
