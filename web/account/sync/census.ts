// Whose the local records are, kept per list: the stores replace a list to change it, so a flush
// after one edit sorts again only the lists that were replaced, and the ownership key of a record
// seen before is looked up instead of built again.
import { classifyOwnership, ownershipKey, type ItemRef, type OwnershipLedger } from './ledger';
import { SYNC_COLLECTIONS, type OwnedKind, type SyncRecord, type SyncStateView } from './model';

interface Sorted {
  list: readonly SyncRecord[];
  ledger: OwnershipLedger;
  mine: SyncRecord[];
  unowned: ItemRef[];
  declined: ItemRef[];
}

export type Census = ReturnType<typeof newCensus>;

export function newCensus(user: string) {
  const keys = new Map<OwnedKind, WeakMap<SyncRecord, string>>();
  const sorted = new Map<keyof SyncStateView, Sorted>();

  function keyOf(kind: OwnedKind, r: SyncRecord, id: string): string {
    let byRecord = keys.get(kind);
    if (!byRecord) keys.set(kind, (byRecord = new WeakMap()));
    let key = byRecord.get(r);
    if (key === undefined) byRecord.set(r, (key = ownershipKey(kind, id)));
    return key;
  }

  function sort(ledger: OwnershipLedger, name: keyof SyncStateView, kind: OwnedKind, list: readonly SyncRecord[]): Sorted {
    const kept = sorted.get(name);
    if (kept && kept.list === list && kept.ledger === ledger) return kept;
    const out: Sorted = { list, ledger, mine: [], unowned: [], declined: [] };
    for (const r of list) {
      const cls = classifyOwnership(ledger, keyOf(kind, r, r.id), user);
      if (cls === 'mine') out.mine.push(r);
      else if (cls === 'unowned') out.unowned.push({ kind, id: r.id });
      else if (cls === 'declined') out.declined.push({ kind, id: r.id });
    }
    sorted.set(name, out);
    return out;
  }

  /** A reminder state goes with the event or to-do it belongs to. */
  function mineReminders(ledger: OwnershipLedger, list: readonly SyncRecord[]): SyncRecord[] {
    const kept = sorted.get('reminders');
    if (kept && kept.list === list && kept.ledger === ledger) return kept.mine;
    const mine: SyncRecord[] = [];
    for (const r of list) {
      if (typeof r.refId !== 'string') continue;
      const kind: OwnedKind = r.kind === 'todo' ? 'todo' : 'event';
      if (classifyOwnership(ledger, keyOf(kind, r, r.refId), user) === 'mine') mine.push(r);
    }
    sorted.set('reminders', { list, ledger, mine, unowned: [], declined: [] });
    return mine;
  }

  const each = (ledger: OwnershipLedger, state: SyncStateView) => SYNC_COLLECTIONS.map(({ collection, kind }) => sort(ledger, collection, kind, state[collection]));

  return {
    /** Only this account's records; a reminder state goes with the event or to-do it belongs to. */
    mine(ledger: OwnershipLedger, state: SyncStateView): SyncStateView {
      const out = { ...state };
      SYNC_COLLECTIONS.forEach(({ collection, kind }) => (out[collection] = sort(ledger, collection, kind, state[collection]).mine));
      out.reminders = mineReminders(ledger, state.reminders);
      return out;
    },
    /** The records no account owns yet, in list order. */
    unowned: (ledger: OwnershipLedger, state: SyncStateView): ItemRef[] => each(ledger, state).flatMap((s) => s.unowned),
    /** The records this account chose to leave behind, in list order. */
    declined: (ledger: OwnershipLedger, state: SyncStateView): ItemRef[] => each(ledger, state).flatMap((s) => s.declined),
  };
}

/** One answer, with nothing kept for the next. */
export const filterMine = (l: OwnershipLedger, s: SyncStateView, u: string) => newCensus(u).mine(l, s);
export const listUnowned = (l: OwnershipLedger, s: SyncStateView, u: string) => newCensus(u).unowned(l, s);
export const listDeclined = (l: OwnershipLedger, s: SyncStateView, u: string) => newCensus(u).declined(l, s);
