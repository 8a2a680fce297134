// Pulled changes merged field by field: the later clock wins, a tie of time and device keeps the
// local value, and a deletion, once known, stays.
import {
  compareClocks,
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

export function mergePulled(state: SyncStateView, snapshot: SyncSnapshot, pulled: readonly SyncChange[]): MergeResult {
  const snap: SyncSnapshot = { ...snapshot };
  const out: SyncStateView = { ...state };
  const copied = new Set<string>();
  const list = (name: keyof SyncStateView): SyncRecord[] => {
    if (!copied.has(name)) {
      (out as unknown as Record<string, SyncRecord[]>)[name] = [...(out[name] as SyncRecord[])];
      copied.add(name);
    }
    return out[name] as SyncRecord[];
  };
  let applied = 0;

  for (const change of pulled) {
    const kind = change.kind as SyncKind;
    if (!SYNC_KINDS.includes(kind)) continue;
    if (kind === 'reminder' && typeof change.deletedAt === 'number') continue;
    const before: SnapshotEntry = snap[kind]?.[change.itemId] ?? { fields: {}, fieldTs: {}, deletedAt: null };
    const entry: SnapshotEntry = { fields: { ...before.fields }, fieldTs: { ...before.fieldTs }, deletedAt: before.deletedAt ?? null };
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
    if (typeof change.deletedAt === 'number' && entry.deletedAt === null) {
      entry.deletedAt = change.deletedAt;
      changed = true;
    }
    snap[kind] = { ...snap[kind], [change.itemId]: entry };
    if (!changed) continue;
    applied += 1;

    const liveName = LIVE[kind]!;
    const trashName = TRASH[kind];
    const live = list(liveName);
    const at = live.findIndex((r) => r.id === change.itemId);
    if (entry.deletedAt !== null) {
      const record = at >= 0 ? live[at] : undefined;
      if (at >= 0) live.splice(at, 1);
      if (trashName) {
        const trash = list(trashName);
        if (!trash.some((r) => r.id === change.itemId)) {
          // The local record keeps its device-only members in the trash.
          trash.unshift(withoutNulls({ ...(record ?? {}), ...entry.fields, id: change.itemId, deletedAt: new Date(entry.deletedAt).toISOString() }));
        }
      }
      continue;
    }
    // A record this device has in its trash (a deletion not collected yet) is updated there, never
    // copied back into the live list: one id, one record.
    const trash = trashName ? list(trashName) : null;
    const inTrash = trash ? trash.findIndex((r) => r.id === change.itemId) : -1;
    if (at >= 0) live[at] = withoutNulls({ ...live[at], ...entry.fields, id: change.itemId });
    else if (trash && inTrash >= 0) trash[inTrash] = withoutNulls({ ...trash[inTrash], ...entry.fields, id: change.itemId });
    else live.push(withoutNulls({ id: change.itemId, ...entry.fields }));
  }
  return { state: out, snapshot: snap, applied };
}
