// Which account owns which local item. An item belongs to the first account that took it along; an
// account may also have declined to take it. Every change answers a new ledger.
import { OWNED_KINDS, SYNC_COLLECTIONS, TRASH_COLLECTIONS, type OwnedKind, type SyncStateView } from './model';

export interface OwnershipLedger {
  owner: Record<string, string>;
  declined: Record<string, string[]>;
  chosen: string[];
}

export type OwnershipClass = 'mine' | 'foreign' | 'declined' | 'unowned';

export interface ItemRef {
  kind: OwnedKind;
  id: string;
}

export const LEDGER_KEY = 'sync:ownership';

export const emptyLedger = (): OwnershipLedger => ({ owner: {}, declined: {}, chosen: [] });

export const ownershipKey = (kind: string, id: string): string => `${kind}/${id}`;

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/** A stored ledger with missing or malformed members filled with empty ones. */
export function normaliseLedger(raw: unknown): OwnershipLedger {
  const r = isRecord(raw) ? raw : {};
  const owner: Record<string, string> = {};
  if (isRecord(r.owner)) for (const [k, v] of Object.entries(r.owner)) if (typeof v === 'string') owner[k] = v;
  const declined: Record<string, string[]> = {};
  if (isRecord(r.declined))
    for (const [k, v] of Object.entries(r.declined)) if (Array.isArray(v)) declined[k] = v.filter((u): u is string => typeof u === 'string');
  const chosen = Array.isArray(r.chosen) ? r.chosen.filter((u): u is string => typeof u === 'string') : [];
  return { owner, declined, chosen };
}

export function classifyOwnership(ledger: OwnershipLedger, key: string, user: string): OwnershipClass {
  const owner = ledger.owner[key];
  if (owner === user) return 'mine';
  if (owner !== undefined) return 'foreign';
  if (ledger.declined[key]?.includes(user)) return 'declined';
  return 'unowned';
}

export type KindCounts = Record<OwnedKind, number>;

export const zeroCounts = (): KindCounts => Object.fromEntries(OWNED_KINDS.map((k) => [k, 0])) as KindCounts;

/** Per kind, how many of the listed items are not in a trash. */
export function countLiveByKind(state: SyncStateView, items: ItemRef[]): KindCounts {
  if (items.length === 0) return zeroCounts();
  const trashed = new Set<string>();
  for (const { collection, kind } of SYNC_COLLECTIONS)
    if (TRASH_COLLECTIONS.has(collection)) for (const r of state[collection]) trashed.add(ownershipKey(kind, r.id));
  const counts = zeroCounts();
  for (const it of items) if (!trashed.has(ownershipKey(it.kind, it.id))) counts[it.kind] += 1;
  return counts;
}

export function countItems(state: SyncStateView): number {
  return SYNC_COLLECTIONS.reduce((n, { collection }) => n + state[collection].length, 0);
}

export function assignOwner(ledger: OwnershipLedger, items: ItemRef[], user: string): OwnershipLedger {
  const owner = { ...ledger.owner };
  for (const it of items) owner[ownershipKey(it.kind, it.id)] = user;
  return { ...ledger, owner };
}

export function declineItems(ledger: OwnershipLedger, items: ItemRef[], user: string): OwnershipLedger {
  const declined = { ...ledger.declined };
  for (const it of items) {
    const key = ownershipKey(it.kind, it.id);
    const list = declined[key] ?? [];
    if (!list.includes(user)) declined[key] = [...list, user];
  }
  return { ...ledger, declined };
}

export function undeclineItems(ledger: OwnershipLedger, items: ItemRef[], user: string): OwnershipLedger {
  const declined = { ...ledger.declined };
  for (const it of items) {
    const key = ownershipKey(it.kind, it.id);
    const list = (declined[key] ?? []).filter((u) => u !== user);
    if (list.length) declined[key] = list;
    else delete declined[key];
  }
  return { ...ledger, declined };
}

export function markChosen(ledger: OwnershipLedger, user: string): OwnershipLedger {
  return ledger.chosen.includes(user) ? ledger : { ...ledger, chosen: [...ledger.chosen, user] };
}

