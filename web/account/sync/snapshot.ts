// The per-item snapshot of what was last synchronised, and the diff of the current state against it.
import {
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
  /** The snapshot itself when nothing in it changed, so a caller can tell without comparing. */
  snapshot: SyncSnapshot;
}

/**
 * What the previous diff saw per kind and id: the record object and the entry it left for it. Stores
 * replace a record to change it, so the same record over the same entry cannot differ: only records
 * replaced since (set back to an older object included) or entries replaced since are compared.
 */
export type DiffMemo = Map<SyncKind, Map<string, { record: SyncRecord; trashed: boolean; entry: SnapshotEntry }>>;

export const newDiffMemo = (): DiffMemo => new Map();

const LISTS: Record<SyncKind, { live: keyof SyncStateView; trash?: keyof SyncStateView }> = {
  event: { live: 'events' },
  todo: { live: 'todos', trash: 'trash' },
  slot: { live: 'slots' },
  memory: { live: 'facts' },
  reminder: { live: 'reminders' },
  goal: { live: 'goals', trash: 'goalTrash' },
  habit: { live: 'habits', trash: 'habitTrash' },
  focus: { live: 'focus' },
};

/** A kind's records by id, and the ids in its trash; a to-do in both the live list and the trash counts as trashed. */
function currentRecords(state: SyncStateView, kind: SyncKind): { records: Map<string, SyncRecord>; trashed: Set<string> } {
  const records = new Map<string, SyncRecord>();
  const trashed = new Set<string>();
  const { live, trash } = LISTS[kind];
  for (const r of state[live] as SyncRecord[]) records.set(r.id, r);
  if (trash) for (const r of state[trash] as SyncRecord[]) records.set(r.id, r), trashed.add(r.id);
  return { records, trashed };
}

/**
 * `held`: kinds whose store is not there yet; their snapshot entries are carried as they are.
 * `memo`: kept by the caller between diffs of one snapshot lineage, so unchanged records cost a lookup.
 */
export function diffSnapshot(
  snapshot: SyncSnapshot,
  state: SyncStateView,
  time: number,
  device: string,
  held: ReadonlySet<string> = new Set(),
  memo: DiffMemo = newDiffMemo(),
): DiffResult {
  let next: SyncSnapshot | null = null;
  const changes: SyncChange[] = [];

  for (const kind of SYNC_KINDS) {
    const before = snapshot[kind] ?? {};
    if (held.has(kind)) continue;
    const { records, trashed: inTrash } = currentRecords(state, kind);
    let seen = memo.get(kind);
    if (!seen) memo.set(kind, (seen = new Map()));
    // Copied on the first difference: a kind where nothing moved keeps its map as it is.
    let after: Record<string, SnapshotEntry> | null = null;
    const put = (id: string, entry: SnapshotEntry | undefined) => {
      after ??= { ...before };
      if (entry) after[id] = entry;
      else delete after[id];
    };
    for (const [id, r] of records) {
      const trashed = inTrash.has(id);
      const s = Object.prototype.hasOwnProperty.call(before, id) ? before[id] : undefined;
      const last = seen.get(id);
      if (s && last && last.record === r && last.trashed === trashed && last.entry === s) continue;
      const cur = entryOf(kind, r, trashed);
      const changed: Record<string, unknown> = {};
      const changedTs: Record<string, FieldClock> = {};
      for (const f of SYNC_FIELDS[kind]) {
        const has = Object.prototype.hasOwnProperty.call(cur.fields, f);
        const differs = s ? !sameValue(s.fields?.[f], cur.fields[f]) : has;
        if (!differs) continue;
        changed[f] = has ? cur.fields[f] : null;
        // An edit here always supersedes the value this device last saw: a clock that lags behind
        // another device's (skew, a re-learned offset) would otherwise lose everywhere but here.
        const seenTs = s?.fieldTs?.[f];
        changedTs[f] = [Array.isArray(seenTs) && typeof seenTs[0] === 'number' && seenTs[0] >= time ? seenTs[0] + 1 : time, device];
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
        seen.set(id, { record: r, trashed, entry: s }); // unchanged: the entry is kept as it is
        continue;
      }
      const fields = { ...(s?.fields ?? {}) };
      for (const [f, v] of Object.entries(changed)) {
        if (v === null) delete fields[f];
        else fields[f] = v;
      }
      const entry: SnapshotEntry = { fields, fieldTs: { ...(s?.fieldTs ?? {}), ...changedTs }, deletedAt: life.deletedAt, ...(life.restoredAt > 0 ? { restoredAt: life.restoredAt } : {}) };
      put(id, entry);
      seen.set(id, { record: r, trashed, entry });
      if (!nothing || lifeMoved) changes.push({ kind, itemId: id, fields: changed, fieldTs: changedTs, ...lifeMembers(life) });
    }
    for (const id in before) {
      if (!Object.prototype.hasOwnProperty.call(before, id) || records.has(id)) continue;
      seen.delete(id);
      // A reminder state the stores no longer list is simply forgotten.
      if (kind === 'reminder') {
        put(id, undefined);
        continue;
      }
      // Gone from every list without passing through a trash: that is a deletion too, once.
      const s = before[id];
      const was = lifeOf(s);
      if (was.deletedAt !== null) continue;
      const life: Life = { restoredAt: was.restoredAt, deletedAt: time };
      put(id, { ...s, deletedAt: time });
      changes.push({ kind, itemId: id, fields: {}, fieldTs: {}, ...lifeMembers(life) });
    }
    if (after) {
      next ??= { ...snapshot };
      next[kind] = after;
    }
  }
  return { changes, snapshot: next ?? snapshot };
}
