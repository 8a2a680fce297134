// Pulled changes merged field by field: the later clock wins, a tie of time and device keeps the
// local value, and a deletion, once known, stays.
import {
  compareClocks,
  joinLife,
  lifeOf,
  sameLife,
  SYNC_FIELDS,
  SYNC_KINDS,
  type OwnedCollection,
  type SnapshotEntry,
  type SyncChange,
  type SyncKind,
  type SyncRecord,
  type SyncSnapshot,
  type SyncStateView,
} from './model';
import { parseReminderId } from './ids';
import { sameValue } from './snapshot';

const LIVE: Partial<Record<SyncKind, keyof SyncStateView>> = {
  event: 'events',
  todo: 'todos',
  slot: 'slots',
  memory: 'facts',
  reminder: 'reminders',
  goal: 'goals',
  habit: 'habits',
  focus: 'focus',
};
const TRASH: Partial<Record<SyncKind, OwnedCollection>> = { todo: 'trash', goal: 'goalTrash', habit: 'habitTrash' };

export interface MergeResult {
  state: SyncStateView;
  snapshot: SyncSnapshot;
  applied: number;
}

const isClock = (v: unknown): v is [number, string] => Array.isArray(v) && typeof v[0] === 'number' && typeof v[1] === 'string';

function withoutNulls(r: Record<string, unknown>): SyncRecord {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(r)) if (v !== null) out[k] = v;
  return out as SyncRecord;
}

/**
 * A reminder state made from a pulled change carries the event or to-do it belongs to, as the
 * reminder store lists its states: without them the next diff would not count it as this account's,
 * forget its clocks, and let an older change arriving later overwrite it on this device alone.
 */
function reminderOwner(id: string): Record<string, unknown> {
  const parts = parseReminderId(id);
  if (!parts || (parts.prefix !== 'ev' && parts.prefix !== 'td')) return {};
  return { kind: parts.prefix === 'td' ? 'todo' : 'event', refId: parts.ref };
}

/** One list being edited by id: lookups stay cheap for pulls of thousands of items. */
class Editable {
  private byId = new Map<string, SyncRecord>();
  private front: string[] = [];
  private order: string[];
  constructor(list: readonly SyncRecord[]) {
    this.order = list.map((r) => r.id);
    for (const r of list) if (!this.byId.has(r.id)) this.byId.set(r.id, r);
  }
  get(id: string): SyncRecord | undefined {
    return this.byId.get(id);
  }
  set(id: string, r: SyncRecord): void {
    if (!this.byId.has(id)) this.order.push(id);
    this.byId.set(id, r);
  }
  unshift(r: SyncRecord): void {
    this.front.push(r.id);
    this.byId.set(r.id, r);
  }
  remove(id: string): SyncRecord | undefined {
    const r = this.byId.get(id);
    this.byId.delete(id);
    return r;
  }
  list(): SyncRecord[] {
    const out: SyncRecord[] = [];
    const seen = new Set<string>();
    for (const id of [...this.front.reverse(), ...this.order]) {
      const r = this.byId.get(id);
      if (r && !seen.has(id)) {
        out.push(r);
        seen.add(id);
      }
    }
    return out;
  }
}

export function mergePulled(state: SyncStateView, snapshot: SyncSnapshot, pulled: readonly SyncChange[]): MergeResult {
  const snap: SyncSnapshot = { ...snapshot };
  const copiedKinds = new Set<string>();
  const kindMap = (kind: SyncKind) => {
    if (!copiedKinds.has(kind)) {
      snap[kind] = { ...(snap[kind] ?? {}) };
      copiedKinds.add(kind);
    }
    return snap[kind];
  };
  const edits = new Map<string, Editable>();
  const list = (name: keyof SyncStateView): Editable => {
    let e = edits.get(name);
    if (!e) edits.set(name, (e = new Editable(state[name] as SyncRecord[])));
    return e;
  };
  let applied = 0;

  for (const change of pulled) {
    const kind = change.kind as SyncKind;
    if (!SYNC_KINDS.includes(kind)) continue;
    if (kind === 'reminder' && typeof change.deletedAt === 'number') continue;
    const known = snap[kind]?.[change.itemId];
    const before: SnapshotEntry = known ?? { fields: {}, fieldTs: {}, deletedAt: null };
    const entry: SnapshotEntry = { ...before, fields: { ...before.fields }, fieldTs: { ...before.fieldTs }, deletedAt: before.deletedAt ?? null };
    let changed = false;
    const incomingFields = change.fields ?? {};
    const incomingTs = change.fieldTs ?? {};
    for (const f of Object.keys(incomingFields)) {
      const theirs = incomingTs[f];
      if (!isClock(theirs)) continue;
      const ours = entry.fieldTs[f];
      if (isClock(ours) && compareClocks(ours, theirs) >= 0) continue;
      // A removed field stays in the entry as null, so the overlay below removes it from the record.
      entry.fields[f] = incomingFields[f] ?? null;
      entry.fieldTs[f] = theirs;
      changed = true;
    }
    const was = lifeOf(before);
    const life = kind === 'reminder' ? was : joinLife(was, lifeOf(change));
    const restored = was.deletedAt !== null && life.deletedAt === null;
    if (!sameLife(life, was)) {
      entry.deletedAt = life.deletedAt;
      if (life.restoredAt > 0) entry.restoredAt = life.restoredAt;
      changed = true;
    }
    // A change that moves nothing (this device's own, pulled back after its push) leaves the kind's
    // map as it is: copying it costs as much as the records a user has, and a snapshot that stays
    // the same object needs no checkpoint write.
    if (!changed && known) continue;
    kindMap(kind)[change.itemId] = entry;
    if (!changed) continue;
    applied += 1;

    const live = list(LIVE[kind]!);
    const trashName = TRASH[kind];
    const trash = trashName ? list(trashName) : null;
    if (entry.deletedAt !== null) {
      const record = live.remove(change.itemId);
      const trashed = trash?.get(change.itemId);
      // The deletion time settled on here is the one every device shows.
      const settled = entry.deletedAt;
      const same = (r: SyncRecord | undefined) => typeof r?.deletedAt === 'string' && Date.parse(r.deletedAt) === settled;
      const deletedAt = same(trashed) ? (trashed!.deletedAt as string) : new Date(settled).toISOString();
      if (trash && trashed) {
        // The trashed record takes the merged fields too: left behind, the next diff would send its
        // old values back with new clocks, and the devices would trade them on every flush.
        trash.set(change.itemId, withoutNulls({ ...trashed, ...entry.fields, id: change.itemId, deletedAt }));
      } else if (trash) {
        // The local record keeps its device-only members in the trash.
        trash.unshift(withoutNulls({ ...(record ?? {}), ...entry.fields, id: change.itemId, deletedAt }));
      }
      continue;
    }
    // Restored elsewhere: out of the trash and to the top of the list, as a restore here does.
    const fromTrash = restored ? trash?.remove(change.itemId) : undefined;
    const current = live.get(change.itemId);
    const trashed = current ? undefined : trash?.get(change.itemId);
    if (current) live.set(change.itemId, withoutNulls({ ...current, ...entry.fields, id: change.itemId }));
    else if (fromTrash) {
      const { deletedAt: _gone, ...record } = fromTrash;
      live.unshift(withoutNulls({ ...record, ...entry.fields, id: change.itemId }));
    } else if (trash && trashed) {
      // In this device's trash while the item is live in the snapshot: a deletion not collected
      // yet. It is updated there, never copied back into the live list: one id, one record.
      trash.set(change.itemId, withoutNulls({ ...trashed, ...entry.fields, id: change.itemId }));
    } else if (restored) live.unshift(withoutNulls({ id: change.itemId, ...entry.fields }));
    else live.set(change.itemId, withoutNulls({ id: change.itemId, ...(kind === 'reminder' ? reminderOwner(change.itemId) : {}), ...entry.fields }));
  }
  const out: SyncStateView = { ...state };
  for (const [name, e] of edits) (out as unknown as Record<string, SyncRecord[]>)[name] = e.list();
  // Nothing moved (this device's own changes pulled back): the snapshot stays the same object, so
  // the engine has nothing to diff, tell or write for it.
  return { state: out, snapshot: copiedKinds.size ? snap : snapshot, applied };
}

/**
 * `result` of merging `pulled` into `state` over `snapshot`, where `state` may hold edits the
 * snapshot has not seen yet (made while a page was being recorded, or before a restart cut a merge
 * short): a travelling field whose value in `state` differs from the snapshot's keeps that value.
 * The snapshot keeps the pulled clocks, so the next diff sends the kept value as a newer edit.
 */
export function keepUncollectedEdits(state: SyncStateView, snapshot: SyncSnapshot, result: MergeResult, pulled: readonly SyncChange[]): MergeResult {
  if (result.applied === 0) return result;
  const touched = new Map<SyncKind, Set<string>>();
  for (const c of pulled) {
    const kind = c.kind as SyncKind;
    if (!LIVE[kind]) continue;
    if (!touched.has(kind)) touched.set(kind, new Set());
    touched.get(kind)!.add(c.itemId);
  }
  const out: SyncStateView = { ...result.state };
  for (const [kind, ids] of touched) {
    const names = [LIVE[kind]!, TRASH[kind]].filter((n): n is keyof SyncStateView => !!n) as Array<OwnedCollection>;
    const local = new Map<string, SyncRecord>();
    for (const n of names) for (const r of state[n]) if (ids.has(r.id) && !local.has(r.id)) local.set(r.id, r);
    if (local.size === 0) continue;
    for (const n of names) {
      out[n] = out[n].map((r) => {
        const mine = local.get(r.id);
        if (!mine) return r;
        const seen = snapshot[kind]?.[r.id]?.fields ?? {};
        let kept: SyncRecord | null = null;
        for (const f of SYNC_FIELDS[kind]) {
          if (sameValue(mine[f], seen[f]) || sameValue(mine[f], r[f])) continue;
          kept ??= { ...r };
          if (mine[f] === undefined || mine[f] === null) delete kept[f];
          else kept[f] = mine[f];
        }
        return kept ?? r;
      });
    }
  }
  return { ...result, state: out };
}
