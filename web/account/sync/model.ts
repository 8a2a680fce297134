// What synchronisation exchanges: the item kinds, the collections of the stores they live in, and the
// fields that travel. Every other field of a record stays on its device.

export const OWNED_KINDS = ['event', 'todo', 'slot', 'memory', 'goal', 'habit', 'focus'] as const;
export const SYNC_KINDS = ['event', 'todo', 'slot', 'memory', 'reminder', 'goal', 'habit', 'focus'] as const;
export const SNAPSHOT_KINDS = ['event', 'todo', 'slot', 'memory', 'pref', 'reminder', 'goal', 'habit', 'focus'] as const;

export type OwnedKind = (typeof OWNED_KINDS)[number];
export type SyncKind = (typeof SYNC_KINDS)[number];
export type SnapshotKind = (typeof SNAPSHOT_KINDS)[number];

/** A record of any store, as synchronisation sees it: an id and members. */
export type SyncRecord = { id: string } & Record<string, unknown>;

export interface SyncStateView {
  events: SyncRecord[];
  todos: SyncRecord[];
  trash: SyncRecord[];
  slots: SyncRecord[];
  facts: SyncRecord[];
  reminders: SyncRecord[];
  goals: SyncRecord[];
  goalTrash: SyncRecord[];
  habits: SyncRecord[];
  habitTrash: SyncRecord[];
  focus: SyncRecord[];
  prefs: Record<string, never>;
}

export type OwnedCollection = 'events' | 'todos' | 'trash' | 'slots' | 'facts' | 'goals' | 'goalTrash' | 'habits' | 'habitTrash' | 'focus';

export const SYNC_COLLECTIONS: ReadonlyArray<{ collection: OwnedCollection; kind: OwnedKind }> = [
  { collection: 'events', kind: 'event' },
  { collection: 'todos', kind: 'todo' },
  { collection: 'trash', kind: 'todo' },
  { collection: 'slots', kind: 'slot' },
  { collection: 'facts', kind: 'memory' },
  { collection: 'goals', kind: 'goal' },
  { collection: 'goalTrash', kind: 'goal' },
  { collection: 'habits', kind: 'habit' },
  { collection: 'habitTrash', kind: 'habit' },
  { collection: 'focus', kind: 'focus' },
];

export const TRASH_COLLECTIONS: ReadonlySet<OwnedCollection> = new Set(['trash', 'goalTrash', 'habitTrash']);

export const SYNC_FIELDS: Record<SyncKind, readonly string[]> = {
  event: ['title', 'startAt', 'endAt', 'location', 'remindBeforeMin', 'repeat', 'repeatCustom', 'note', 'allDay', 'url', 'doneOn', 'skippedOn', 'subtasks', 'tags'],
  todo: ['title', 'dueAt', 'endAt', 'priority', 'done', 'note', 'allDay', 'stage', 'manualRank', 'doneAt', 'postponed', 'subtasks', 'tags', 'goalId'],
  slot: ['todoId', 'startAt', 'endAt', 'done', 'by'],
  memory: ['text', 'createdAt', 'category'],
  reminder: ['state', 'snoozeUntil', 'note'],
  goal: ['title', 'note', 'createdAt', 'archivedAt', 'emoji', 'targetAt', 'targetNote', 'doneAt', 'manualRank', 'habitIds', 'followUp'],
  habit: ['title', 'note', 'createdAt', 'archivedAt', 'cadence', 'checkIns'],
  focus: ['startAt', 'endAt', 'endedBy', 'mode', 'todoId', 'pausedMs'],
};

/** [time in ms, device id]: later time wins, then the greater device id. */
export type FieldClock = [number, string];

export interface SnapshotEntry {
  fields: Record<string, unknown>;
  fieldTs: Record<string, FieldClock>;
  /** The earliest deletion since the latest restore, or null while the item is live. */
  deletedAt: number | null;
  /** When the item was last brought back from a deletion; absent when it never was. */
  restoredAt?: number;
}

export type SyncSnapshot = Record<SnapshotKind, Record<string, SnapshotEntry>>;

export interface SyncChange {
  kind: string;
  itemId: string;
  /** Changed fields; null means the field was removed. */
  fields: Record<string, unknown>;
  fieldTs: Record<string, FieldClock>;
  /** Present only when the item is deleted. */
  deletedAt?: number;
  /** Present once the item has been brought back from a deletion: the time of the latest restore. */
  restoredAt?: number;
  /** A pulled change's position in the service's log. */
  seq?: number;
}

export function emptyState(): SyncStateView {
  return {
    events: [],
    todos: [],
    trash: [],
    slots: [],
    facts: [],
    reminders: [],
    goals: [],
    goalTrash: [],
    habits: [],
    habitTrash: [],
    focus: [],
    prefs: {},
  };
}

export function emptySnapshot(): SyncSnapshot {
  return { event: {}, todo: {}, slot: {}, memory: {}, pref: {}, reminder: {}, goal: {}, habit: {}, focus: {} };
}

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/** A snapshot read back from storage: any kind missing or not a record is empty. */
export function normaliseSnapshot(raw: unknown): SyncSnapshot {
  const out = emptySnapshot();
  if (!isRecord(raw)) return out;
  for (const kind of SNAPSHOT_KINDS) {
    const member = raw[kind];
    if (kind !== 'pref' && isRecord(member)) out[kind] = member as Record<string, SnapshotEntry>;
  }
  return out;
}

/** The change key of the outbox and the stuck map. */
export const changeKey = (c: Pick<SyncChange, 'kind' | 'itemId'>): string => `${c.kind}/${c.itemId}`;

export function compareClocks(a: FieldClock, b: FieldClock): number {
  if (a[0] !== b[0]) return a[0] < b[0] ? -1 : 1;
  return a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0;
}

/**
 * Where an item stands between deletions and restores. A restore starts a new life that every
 * deletion of an earlier life gives way to, so the user's bringing it back is never reverted by the
 * deletion it undid; deletions within one life settle on the earliest. Both rules give the same
 * answer whatever order the changes arrive in.
 */
export interface Life {
  restoredAt: number;
  deletedAt: number | null;
}

const time = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null);

export function lifeOf(e: { deletedAt?: number | null; restoredAt?: number } | undefined): Life {
  return { restoredAt: time(e?.restoredAt) ?? 0, deletedAt: time(e?.deletedAt) };
}

export function joinLife(a: Life, b: Life): Life {
  if (a.restoredAt !== b.restoredAt) return a.restoredAt > b.restoredAt ? a : b;
  if (a.deletedAt === null) return b;
  if (b.deletedAt === null) return a;
  return a.deletedAt <= b.deletedAt ? a : b;
}

export const sameLife = (a: Life, b: Life): boolean => a.restoredAt === b.restoredAt && a.deletedAt === b.deletedAt;

/** The life's members of a snapshot entry or a change: `restoredAt` only once there was a restore. */
export function lifeMembers(l: Life): { deletedAt?: number; restoredAt?: number } {
  return { ...(l.deletedAt !== null ? { deletedAt: l.deletedAt } : {}), ...(l.restoredAt > 0 ? { restoredAt: l.restoredAt } : {}) };
}
