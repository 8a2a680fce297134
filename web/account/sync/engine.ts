// The sync engine of one signed-in account on this device: local changes become per-field change
// records in an outbox, pushed in batches; the other devices' changes are pulled page by page and
// merged into the stores; progress lives in a per-user checkpoint.
import type { KvRepo } from '../../shell/store/kvRepo';
import { newCensus } from './census';
import { checkpointJson } from './checkpointJson';
import { parseReminderId, mapSyncIds, toLocalId, toSyncId, type IdCache } from './ids';
import {
  assignOwner,
  classifyOwnership,
  countItems,
  countLiveByKind,
  declineItems,
  emptyLedger,
  LEDGER_KEY,
  markChosen,
  normaliseLedger,
  ownershipKey,
  undeclineItems,
  zeroCounts,
  type ItemRef,
  type KindCounts,
  type OwnershipLedger,
} from './ledger';
import { keepUncollectedEdits, mergePulled } from './merge';
import {
  changeKey,
  emptySnapshot,
  normaliseSnapshot,
  OWNED_KINDS,
  SYNC_COLLECTIONS,
  SYNC_FIELDS,
  SYNC_KINDS,
  TRASH_COLLECTIONS,
  type SyncChange,
  type SyncKind,
  type SyncRecord,
  type SyncSnapshot,
  type SyncStateView,
} from './model';
import { diffSnapshot, newDiffMemo } from './snapshot';

export const FLUSH_DELAY_MS = 800;
export const PERIODIC_FLUSH_MS = 60_000;
export const BACKOFF_MAX_MS = 60_000;
export const PUSH_BATCH = 200;
export const MAX_PUSH_BATCHES = 50;
export const PULL_PAGE = 500;
export const MAX_PULL_PAGES = 100;
/** Pulled pages are gathered up to this many changes before one merge. */
export const MERGE_ITEMS = 2_000;
/** A merge of at least this many changes gives the page a turn between its steps. */
export const YIELD_FROM = 200;

/** One turn of the event loop, for input and painting between the long steps of a large merge. */
const pageTurn = () => new Promise<void>((r) => setTimeout(r, 0));
export const CHECKPOINT_DELAY_MS = 500;
export const OFFSET_SLACK_MS = 30_000;
export const CLOCK_KEY = 'sync:clock';
export const checkpointKey = (user: string): string => `sync:${user}`;
/** lastError when the ownership ledger cannot be read: whose records are whose is unknown. */
export const LEDGER_UNREADABLE = '同步的归属记录读不出来 —— 这次先不同步,本地的内容都还在,重启后再试';
/** lastError of a flush whose answer was 2xx but not the exchange's JSON (a portal page, a cut body). */
export const BAD_ANSWER = '云端的回答不完整 —— 这次没同步上,改动都还在,稍后再试';

export const backoffMs = (failures: number): number => Math.min(BACKOFF_MAX_MS, 1000 * 2 ** (failures - 1));

export type SyncPhase = 'off' | 'idle' | 'syncing' | 'error' | 'needs-choice';

export interface SyncStatus {
  phase: SyncPhase;
  lastOkAt: number | null;
  failingSince: number | null;
  lastError: string;
  pending: number;
  stuck: number;
  leftBehind: number;
  leftBehindBy: KindCounts;
  pushedTotal: number;
  localItems: number;
  localItemsMine: number;
  localItemsForeign: number;
  cloudSeq: number;
  choice?: KindCounts;
}

export function initialSyncStatus(): SyncStatus {
  return {
    phase: 'off',
    lastOkAt: null,
    failingSince: null,
    lastError: '',
    pending: 0,
    stuck: 0,
    leftBehind: 0,
    leftBehindBy: zeroCounts(),
    pushedTotal: 0,
    localItems: 0,
    localItemsMine: 0,
    localItemsForeign: 0,
    cloudSeq: 0,
  };
}

export interface PushAnswer {
  now?: unknown;
}
export interface PullAnswer {
  now?: unknown;
  items?: SyncChange[];
}

export interface SyncTransport {
  push(body: { device: string; changes: SyncChange[] }): Promise<PushAnswer>;
  pull(since: number, limit: number): Promise<PullAnswer>;
}

export interface SyncEngineOptions {
  transport: SyncTransport;
  kv: KvRepo;
  userKey: string;
  device: string;
  getState: () => SyncStateView;
  applyState: (state: SyncStateView) => Promise<void>;
  subscribe: (cb: () => void) => () => void;
  ready: () => boolean;
  canRun: () => boolean;
  onStatus: (status: SyncStatus) => void;
  now?: () => number;
  /**
   * Kinds whose store is not in this build yet: nothing of them is diffed, and their pulled changes
   * wait in the checkpoint until the store is there.
   */
  heldKinds?: () => ReadonlySet<string>;
  /** Told the ids (local form) the engine knows of, so new records never reuse one. */
  onKnownIds?: (ids: Iterable<string>) => void;
  /** Told when the service refused the sign-in itself: sync then stops retrying until a new sign-in. */
  onLoginOver?: () => void;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (id: unknown) => void;
  setRepeat?: (fn: () => void, ms: number) => unknown;
  clearRepeat?: (id: unknown) => void;
}

interface Checkpoint {
  v: 1;
  snap: SyncSnapshot;
  outbox: Record<string, SyncChange>;
  cursor: number;
  stuck: Record<string, { change: SyncChange; why: string }>;
  pushedTotal: number;
  lastOkAt: number | null;
  /** Pulled changes of held kinds, merged once their store is there. */
  held?: SyncChange[];
  /**
   * A pulled page being handed to the stores, with the cursor after it: the stores may hold it
   * before this checkpoint says so, so the next start merges it again before anything is diffed.
   */
  merging?: PageInMerge;
  /**
   * The snapshot is being rebuilt from the service's log (the checkpoint before was unreadable or
   * gone): until the pull has reached the end, nothing is diffed.
   */
  rebuilding?: true;
}

interface PageInMerge {
  items: SyncChange[];
  cursor: number;
}

/** Stands for a read that failed, which is never "nothing stored". */
const UNREAD = Symbol('unread');

/** Raised inside a flush that `stop` ended: nothing more of it may be written. */
class Stopped extends Error {}

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

const isTime = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

const isEntry = (v: unknown): boolean => isRecord(v) && isRecord(v.fields) && isRecord(v.fieldTs);

/**
 * A stored checkpoint as this engine writes it, or null when any part of it has another shape: a
 * snapshot taken on trust from a garbled text would make the next diff send stale values as edits.
 */
export function readCheckpoint(raw: unknown): Checkpoint | null {
  if (!isRecord(raw) || raw.v !== 1 || !isRecord(raw.snap) || !isRecord(raw.outbox) || !isRecord(raw.stuck)) return null;
  if (!isTime(raw.cursor) || !isTime(raw.pushedTotal) || !(raw.lastOkAt === null || isTime(raw.lastOkAt))) return null;
  for (const kind of SYNC_KINDS) {
    const entries = raw.snap[kind];
    if (entries === undefined) continue;
    if (!isRecord(entries)) return null;
    for (const id in entries) if (!isEntry(entries[id])) return null;
  }
  if (!Object.values(raw.outbox).every(isRecord) || !Object.values(raw.stuck).every((s) => isRecord(s) && isRecord(s.change))) return null;
  if (raw.held !== undefined && !(Array.isArray(raw.held) && raw.held.every(isRecord))) return null;
  const page = raw.merging;
  if (page !== undefined && !(isRecord(page) && Array.isArray(page.items) && page.items.every(isRecord) && isTime(page.cursor))) return null;
  return raw as unknown as Checkpoint;
}

function failureText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : String(e);
}

/** The index a 400 answer names: "changes." index "." at the start or right after ";". */
export function rejectedIndex(message: string): number | null {
  const m = /(?:^|;)\s*changes\.(\d+)\./.exec(message);
  return m ? Number(m[1]) : null;
}

/** `over`'s entries on top of `base`'s, kind by kind. */
function overlay(base: SyncSnapshot, over: SyncSnapshot): SyncSnapshot {
  const out = { ...over };
  for (const kind of SYNC_KINDS) out[kind] = { ...base[kind], ...over[kind] };
  return out;
}

export type SyncEngine = ReturnType<typeof createSyncEngine>;

export function createSyncEngine(o: SyncEngineOptions) {
  const localNow = o.now ?? (() => Date.now());
  const setTimer = o.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = o.clearTimer ?? ((id) => clearTimeout(id as ReturnType<typeof setTimeout>));
  const setRepeat = o.setRepeat ?? ((fn, ms) => setInterval(fn, ms));
  const clearRepeat = o.clearRepeat ?? ((id) => clearInterval(id as ReturnType<typeof setInterval>));
  const user = o.userKey;
  const device = o.device;

  let offset = 0;
  let offsetKnown = false;
  let hasCheckpoint = false;
  let loaded = false;
  let running = false;
  let applying = false;
  let flushing = false;
  let flushAgain = false;
  let failures = 0;
  let generation = 0;
  let flushTimer: unknown = null;
  let checkpointTimer: unknown = null;
  let interval: unknown = null;
  let unsubscribe: (() => void) | null = null;
  /**
   * The stores took a merged state in memory but could not save it: until a save succeeds, the
   * checkpoint on disk must stay the one that matches the stores on disk.
   */
  let unsaved = false;
  /** Settles when the stores have taken the merged state being handed over, if any. */
  let handOver: Promise<void> | null = null;
  /** The page recorded before its hand-over; until it is merged, nothing is diffed. */
  let merging: PageInMerge | null = null;
  /** Collections that found changes, and how many of them the last checkpoint written holds. */
  let collected = 0;
  let recorded = 0;
  /** Trashed records' deletion times are checked against the agreed ones once per start. */
  let deletionsSettled = false;
  /**
   * No readable checkpoint for an account that has synced: the snapshot is rebuilt from the service's
   * log, whose clocks win over the values here, before anything is diffed. Diffed against an empty
   * snapshot instead, every stale value here would go out as a new edit and revert other devices'.
   */
  let rebuilding = false;
  /** The local values when the rebuild began: edits made after that are kept over pulled values. */
  let rebuildBase: SyncSnapshot | null = null;
  /** Counts edits of the outbox and the stuck map, which change in place. */
  let queueEdits = 0;
  /** What the checkpoint on disk was written from; a write with nothing new is skipped. */
  let written: unknown[] | null = null;
  let writtenOkAt: number | null = null;
  /**
   * Unchanged records cost the diff a lookup: mapped ids are kept per record (both ways, so the
   * stores get their own objects back for records a merge left alone), and what the diff saw.
   */
  const localIds = new WeakMap<SyncRecord, SyncRecord>();
  const forward = new WeakMap<SyncRecord, SyncRecord>();
  const syncIds: IdCache = {
    get: (r) => forward.get(r),
    set(r, mapped) {
      forward.set(r, mapped);
      localIds.set(mapped, r);
      return this as never;
    },
  };
  const memo = newDiffMemo();
  const census = newCensus(user);
  /** The last local view and the counts, reused while the lists and the ledger are the same objects. */
  let viewKey: unknown[] | null = null;
  let view: SyncStateView | null = null;
  let countsKey: unknown[] | null = null;
  let countsNow: Partial<SyncStatus> = {};
  /** The view and snapshot the last diff ended with: the same pair again has nothing to find. */
  let diffed: [SyncStateView, SyncSnapshot, ReadonlySet<string>] | null = null;

  let snap: SyncSnapshot = emptySnapshot();
  let outbox = new Map<string, SyncChange>();
  let cursor = 0;
  let stuck = new Map<string, { change: SyncChange; why: string }>();
  let pushedTotal = 0;
  let held: SyncChange[] = [];
  const noneHeld: ReadonlySet<string> = new Set<string>();
  const heldKinds = o.heldKinds ?? (() => noneHeld);
  let ledger: OwnershipLedger = emptyLedger();
  let status: SyncStatus = initialSyncStatus();

  const clock = () => localNow() + offset;

  // ---- status ----

  const sameParts = (a: unknown[] | null, b: unknown[]) => a !== null && a.length === b.length && a.every((x, i) => x === b[i]);
  const listsOf = (state: SyncStateView) => [state.events, state.todos, state.trash, state.slots, state.facts, state.reminders, state.goals, state.goalTrash, state.habits, state.habitTrash, state.focus];

  function counts(): Partial<SyncStatus> {
    if (!o.ready()) {
      return { leftBehind: 0, leftBehindBy: zeroCounts(), localItems: 0, localItemsMine: 0, localItemsForeign: 0 };
    }
    const state = o.getState();
    const key = [ledger, ...listsOf(state)];
    if (sameParts(countsKey, key)) return countsNow;
    countsKey = key;
    return (countsNow = countsOf(state));
  }

  function countsOf(state: SyncStateView): Partial<SyncStatus> {
    const declined = census.declined(ledger, state);
    const mine = countItems(census.mine(ledger, state));
    const all = countItems(state);
    return { leftBehind: declined.length, leftBehindBy: countLiveByKind(state, declined), localItems: all, localItemsMine: mine, localItemsForeign: all - mine };
  }

  function update(p: Partial<SyncStatus>): void {
    const { choice: _old, ...rest } = status;
    status = { ...rest, ...p, pending: outbox.size, stuck: stuck.size, pushedTotal, cloudSeq: cursor, ...counts() };
    o.onStatus(status);
  }

  // ---- persistence ----

  const saveLedger = () => void o.kv.set(LEDGER_KEY, ledger).catch(() => {});

  /**
   * Tells the ids of the ledger and the snapshot once per start; after that only the ids that came
   * into either (`local` ids, `synced` ids of changes): a walk costs as much as the records a user has.
   */
  function knownIds(local: Iterable<string> = [], synced: readonly SyncChange[] = []): void {
    if (!o.onKnownIds) return;
    const ids = new Set<string>();
    for (const id of local) ids.add(toLocalId(device, id));
    for (const c of synced) if (c.kind !== 'reminder') ids.add(toLocalId(device, c.itemId));
    if (ids.size) o.onKnownIds(ids);
  }

  function allKnownIds(): void {
    if (!o.onKnownIds) return;
    const ids = new Set<string>();
    for (const key of Object.keys(ledger.owner)) ids.add(toLocalId(device, key.slice(key.indexOf('/') + 1)));
    for (const key of Object.keys(ledger.declined)) ids.add(toLocalId(device, key.slice(key.indexOf('/') + 1)));
    for (const kind of SYNC_KINDS) if (kind !== 'reminder') for (const id of Object.keys(snap[kind])) ids.add(toLocalId(device, id));
    o.onKnownIds(ids);
  }

  /**
   * Writes the checkpoint unless it would hold what the one on disk holds (the time of the last
   * success alone waits for the next write, or for `final`, the last one before a stop).
   */
  async function writeCheckpoint(page: { merging: PageInMerge; held: SyncChange[] } | null = null, final = false): Promise<void> {
    if (checkpointTimer !== null) clearTimer(checkpointTimer);
    checkpointTimer = null;
    if (!loaded || unsaved) return;
    const heldNow = page ? page.held : held;
    const inMerge = page ? page.merging : merging;
    const parts = [snap, cursor, pushedTotal, heldNow, inMerge, rebuilding, queueEdits];
    const same = written !== null && parts.every((p, i) => p === written![i]);
    if (same && (!final || status.lastOkAt === writtenOkAt)) return;
    const cp: Checkpoint = {
      v: 1,
      snap,
      outbox: Object.fromEntries(outbox),
      cursor,
      stuck: Object.fromEntries(stuck),
      pushedTotal,
      lastOkAt: status.lastOkAt,
      ...(heldNow.length ? { held: heldNow } : {}),
      ...(inMerge ? { merging: inMerge } : {}),
      ...(rebuilding ? { rebuilding: true as const } : {}),
    };
    hasCheckpoint = true;
    const upTo = collected;
    const okAt = status.lastOkAt;
    await o.kv.setJson(checkpointKey(user), checkpointJson(cp));
    written = parts;
    writtenOkAt = okAt;
    recorded = Math.max(recorded, upTo);
  }

  function scheduleCheckpoint(): void {
    if (checkpointTimer !== null) return;
    checkpointTimer = setTimer(() => {
      checkpointTimer = null;
      void writeCheckpoint().catch((e) => console.warn('[sync] 进度没能写下', e));
    }, CHECKPOINT_DELAY_MS);
  }

  function adoptServerTime(t: unknown): void {
    if (typeof t !== 'number' || !Number.isFinite(t)) return;
    const seen = t - localNow();
    if (!offsetKnown || Math.abs(seen - offset) > OFFSET_SLACK_MS) {
      offset = seen;
      offsetKnown = true;
      void o.kv.set(CLOCK_KEY, offset).catch(() => {});
    }
  }

  // Snooze times travel in the service's clock.
  function shiftSnooze(c: SyncChange, by: number): SyncChange {
    if (c.kind !== 'reminder' || typeof c.fields?.snoozeUntil !== 'number') return c;
    return { ...c, fields: { ...c.fields, snoozeUntil: (c.fields.snoozeUntil as number) + by } };
  }

  // ---- the local view ----

  function localView(): SyncStateView {
    const state = o.getState();
    const key = [ledger, snap.reminder, ...listsOf(state)];
    if (view && sameParts(viewKey, key)) return view;
    const built = buildView(state);
    // The ledger may have taken unowned records along just now.
    viewKey = [ledger, snap.reminder, ...listsOf(state)];
    return (view = built);
  }

  function buildView(state: SyncStateView): SyncStateView {
    const unowned = census.unowned(ledger, state);
    if (unowned.length) {
      ledger = assignOwner(ledger, unowned, user);
      saveLedger();
      knownIds(unowned.map((it) => it.id));
    }
    const mine = census.mine(ledger, state);
    // Reminder states the stores no longer list keep their snapshot entries.
    const haveReminder = new Set(mine.reminders.map((r) => r.id));
    const extra = [];
    // Made once, on the first state the stores do not list: a search of the lists per state would
    // cost the records a user has for every past day's reminder.
    let owners: { todo: Set<string>; event: Set<string> } | null = null;
    const ids = (...lists: SyncRecord[][]) => new Set(lists.flatMap((l) => l.map((r) => r.id)));
    for (const [syncId, entry] of Object.entries(snap.reminder)) {
      if (entry.deletedAt !== null) continue;
      const parts = parseReminderId(syncId);
      if (!parts) continue;
      const ref = toLocalId(device, parts.ref);
      const localId = `${parts.prefix}:${ref}:${parts.date}`;
      if (haveReminder.has(localId)) continue;
      const todo = parts.prefix === 'td';
      owners ??= { todo: ids(state.todos, state.trash), event: ids(state.events) };
      if (!(todo ? owners.todo : owners.event).has(ref)) continue;
      if (classifyOwnership(ledger, ownershipKey(todo ? 'todo' : 'event', ref), user) !== 'mine') continue;
      extra.push({ id: localId, kind: todo ? 'todo' : 'event', refId: ref, ...entry.fields });
    }
    if (extra.length) mine.reminders = [...mine.reminders, ...extra];
    return mapSyncIds(mine, (id) => toSyncId(device, id), syncIds);
  }

  function gate(): boolean {
    if (ledger.chosen.includes(user) || hasCheckpoint) return true;
    const state = o.getState();
    const unowned = census.unowned(ledger, state);
    const live = countLiveByKind(state, unowned);
    const liveTotal = OWNED_KINDS.reduce((n, k) => n + live[k], 0);
    if (unowned.length === 0 || liveTotal === 0) {
      if (unowned.length) ledger = assignOwner(ledger, unowned, user);
      ledger = markChosen(ledger, user);
      saveLedger();
      knownIds(unowned.map((it) => it.id));
      return true;
    }
    if (status.phase !== 'needs-choice') update({ phase: 'needs-choice', choice: live });
    return false;
  }

  function collect(fromStore: boolean): void {
    if (!running || !loaded || applying || merging || rebuilding || !o.ready() || !gate()) return;
    const current = localView();
    const waiting = heldKinds();
    if (diffed && diffed[0] === current && diffed[1] === snap && diffed[2] === waiting) return;
    const { changes, snapshot } = diffSnapshot(snap, current, clock(), device, waiting, memo);
    snap = snapshot;
    diffed = [current, snap, waiting];
    if (changes.length) queueEdits += 1;
    for (const c of changes) {
      const key = changeKey(c);
      const waiting = outbox.get(key);
      const folded: SyncChange = waiting
        ? { ...c, fields: { ...waiting.fields, ...c.fields }, fieldTs: { ...waiting.fieldTs, ...c.fieldTs } }
        : c;
      // Deletion and restore are the item's state now, as the diff gave it: the change carries them.
      // Re-inserted at the end, so the outbox keeps the order of the latest changes.
      outbox.delete(key);
      outbox.set(key, folded);
      stuck.delete(key);
    }
    if (changes.length === 0) return;
    collected += 1;
    knownIds([], changes);
    update({});
    scheduleCheckpoint();
    if (fromStore) {
      if (flushTimer !== null) clearTimer(flushTimer);
      flushTimer = setTimer(() => {
        flushTimer = null;
        void flush();
      }, FLUSH_DELAY_MS);
    }
  }

  // ---- push and pull ----

  function live(gen: number): void {
    if (gen !== generation || !running) throw new Stopped('stopped');
  }

  /** Answers whether it stopped at the cap of batches with changes still waiting. */
  async function push(gen: number): Promise<boolean> {
    let batch = 0;
    for (; batch < MAX_PUSH_BATCHES && outbox.size > 0; batch++) {
      // What goes out is on disk first, with its clocks: pushed and then forgotten by a restart, the
      // same values would be diffed again with new clocks and beat newer edits made elsewhere. The
      // batch is taken before the write: what is collected while it is under way waits for the next.
      const entries = [...outbox.entries()].slice(0, PUSH_BATCH);
      if (recorded < collected) {
        await writeCheckpoint();
        live(gen);
      }
      if (!offsetKnown && entries.some(([, c]) => c.kind === 'reminder' && typeof c.fields?.snoozeUntil === 'number')) {
        try {
          adoptServerTime((await o.transport.pull(cursor, 1)).now);
        } catch {
          // only a way to learn the service's time; the push goes ahead anyway
        }
        live(gen);
      }
      const sent = entries.map(([, c]) => c);
      try {
        const answer = await o.transport.push({ device, changes: sent.map((c) => shiftSnooze(c, offset)) });
        live(gen);
        // Only a real answer says the service has the batch; anything else keeps it for the next try.
        if (!isRecord(answer) || !isTime(answer.now)) throw new Error(BAD_ANSWER);
        adoptServerTime(answer.now);
      } catch (e) {
        live(gen);
        const status400 = isRecord(e) && (e as { status?: unknown }).status === 400;
        const message = e instanceof Error ? e.message : '';
        const index = status400 ? rejectedIndex(message) : null;
        if (index !== null && index < entries.length) {
          const [key, change] = entries[index];
          stuck.set(key, { change, why: message || 'BAD_REQUEST' });
          if (outbox.get(key) === change) outbox.delete(key);
          queueEdits += 1;
          continue;
        }
        throw e;
      }
      pushedTotal += sent.length;
      for (const [key, change] of entries) if (outbox.get(key) === change) outbox.delete(key);
      queueEdits += 1;
    }
    // Written once the pull that follows is over, for both: each write is the whole checkpoint.
    update({});
    return batch === MAX_PUSH_BATCHES && outbox.size > 0;
  }

  /**
   * Merges `kept` into the stores; snapshot and cursor move on only once the stores hold it, and
   * then also when a stop came meanwhile. `hold` joins the held changes and `release` leaves them at
   * the same moment. The page is recorded in the checkpoint before the hand-over: a restart between
   * the stores' save and the next checkpoint merges it again instead of diffing the pulled values
   * as this device's own edits.
   */
  async function mergeIn(
    gen: number,
    kept: SyncChange[],
    next: { cursor: number; takeAlong?: ItemRef[]; hold?: SyncChange[]; release?: SyncChange[] },
  ): Promise<void> {
    // Fields the stores changed since the snapshot (edits made while the page was being recorded, or
    // before a restart cut a merge short) are newer than the page: they stay, and the next diff sends them.
    // Only records the diff would see count: others never go out, and kept they would stay apart.
    // While rebuilding, the snapshot knows nothing of records not pulled yet: what the stores held
    // when the rebuild began counts as seen, so only edits made since then stay over pulled values.
    const seen = () => (rebuilding && rebuildBase ? overlay(rebuildBase, snap) : snap);
    const mergeNow = () => {
      const current = mapSyncIds(o.getState(), (id) => toSyncId(device, id), syncIds);
      return keepUncollectedEdits(localView(), seen(), mergePulled(current, snap, kept), kept);
    };
    let merged = mergeNow();
    // The same list when nothing joins or leaves it: a checkpoint with nothing new is not written.
    const heldAfter = () => (next.release?.length || next.hold?.length ? [...held.filter((c) => !next.release?.includes(c)), ...(next.hold ?? [])] : held);
    // Advancing them before the hand-over would let the next diff send the old local values back
    // with new clocks; leaving them behind after it would do the same at the next start.
    const advance = () => {
      snap = merged.snapshot;
      cursor = next.cursor;
      merging = null;
      held = heldAfter();
      if (next.takeAlong?.length) {
        ledger = assignOwner(ledger, next.takeAlong, user);
        saveLedger();
      }
      knownIds(next.takeAlong?.map((it) => it.id), kept);
    };
    if (merged.applied === 0) return advance();
    const large = kept.length >= YIELD_FROM;
    if (large) {
      await pageTurn();
      live(gen);
    }
    merging = { items: kept, cursor: next.cursor };
    try {
      await writeCheckpoint({ merging, held: heldAfter() });
      live(gen);
    } catch (e) {
      // Neither recorded nor handed over: the next flush pulls the page again.
      merging = null;
      throw e;
    }
    // The stores may have changed while the page was being recorded.
    merged = mergeNow();
    // The stores hold the merged lists even when their save fails: snapshot and cursor move on
    // with them, or the next diff would send those pulled values back as this device's own edits.
    await handOverTo(mapSyncIds(merged.state, (id) => toLocalId(device, id), localIds), advance);
    live(gen);
    if (large) {
      await pageTurn();
      live(gen);
    }
    collect(false);
  }

  /**
   * Before the first diff of a start: a page whose hand-over a restart cut short is merged again
   * (the stores may or may not hold it), and trashed records take the deletion time every device
   * agreed on (a restore and a new deletion here that ended before the checkpoint are no news).
   */
  async function settleAtStart(gen: number): Promise<void> {
    if (merging) {
      await mergeIn(gen, merging.items, { cursor: merging.cursor });
      await writeCheckpoint();
      live(gen);
    }
    if (deletionsSettled) return;
    const state = o.getState();
    const fixed = agreedDeletionTimes(state);
    if (fixed) {
      await handOverTo(fixed);
      live(gen);
    }
    deletionsSettled = true;
  }

  function agreedDeletionTimes(state: SyncStateView): SyncStateView | null {
    const mine = census.mine(ledger, state);
    let changed = false;
    const out = { ...state };
    for (const { collection, kind } of SYNC_COLLECTIONS) {
      if (!TRASH_COLLECTIONS.has(collection)) continue;
      const ids = new Set(mine[collection].map((r) => r.id));
      out[collection] = state[collection].map((r) => {
        if (!ids.has(r.id) || typeof r.deletedAt !== 'string') return r;
        const agreed = snap[kind][toSyncId(device, r.id)]?.deletedAt;
        if (typeof agreed !== 'number' || Date.parse(r.deletedAt) === agreed) return r;
        changed = true;
        return { ...r, deletedAt: new Date(agreed).toISOString() };
      });
    }
    return changed ? out : null;
  }

  /**
   * Hands a state to the stores with local collection suppressed; `then` runs once they have it,
   * whether or not they could save it, and before a `stop` waiting on the hand-over goes on.
   */
  async function handOverTo(state: SyncStateView, then: () => void = () => {}): Promise<void> {
    let done!: () => void;
    handOver = new Promise<void>((r) => (done = r));
    applying = true;
    try {
      await o.applyState(state);
    } catch (e) {
      // Said before a `stop` waiting on the hand-over goes on: until a save succeeds, the checkpoint
      // on disk must stay the one that matches the stores on disk. The save is tried again first.
      unsaved = true;
      throw e;
    } finally {
      then();
      applying = false;
      handOver = null;
      done();
    }
  }

  /** Hands the stores their own lists again, so the save that failed during a hand-over is retried. */
  async function saveAgain(gen: number): Promise<void> {
    if (!unsaved) return;
    await handOverTo(o.getState());
    unsaved = false;
    live(gen);
    collect(false);
  }

  /** Answers whether it reached the end of the service's log. */
  async function pull(gen: number): Promise<boolean> {
    const waiting = heldKinds();
    const released = held.filter((c) => !waiting.has(c.kind));
    if (released.length) await mergeIn(gen, released, { cursor, release: released });
    let page = 0;
    while (page < MAX_PULL_PAGES) {
      // Pages are merged a few at a time: each merge costs a checkpoint write and a save of the
      // stores, whatever its size.
      const kept: SyncChange[] = [];
      const takeAlong: ItemRef[] = [];
      let nextCursor = cursor;
      let end = false;
      while (kept.length < MERGE_ITEMS && page < MAX_PULL_PAGES) {
        page += 1;
        const answer = await o.transport.pull(Math.floor(nextCursor), PULL_PAGE);
        live(gen);
        // A page without its list is no "nothing new": the flush fails and the cursor stays.
        if (!isRecord(answer) || !isTime(answer.now) || !Array.isArray(answer.items)) throw new Error(BAD_ANSWER);
        adoptServerTime(answer.now);
        const items = answer.items as SyncChange[];
        if (items.length === 0) {
          end = true;
          break;
        }
        for (const item of items) {
          if (!isRecord(item) || !SYNC_KINDS.includes(item.kind as SyncKind) || typeof item.itemId !== 'string') continue;
          if (item.kind !== 'reminder') {
            const cls = classifyOwnership(ledger, ownershipKey(item.kind, toLocalId(device, item.itemId)), user);
            if (cls !== 'mine' && cls !== 'unowned') continue;
            if (cls === 'unowned') takeAlong.push({ kind: item.kind as ItemRef['kind'], id: toLocalId(device, item.itemId) });
          }
          kept.push(shiftSnooze(item, -offset));
        }
        const lastSeq = items[items.length - 1]?.seq;
        if (typeof lastSeq === 'number' && Number.isFinite(lastSeq)) nextCursor = lastSeq;
        if (items.length < PULL_PAGE) {
          end = true;
          break;
        }
      }
      if (nextCursor !== cursor || kept.length) {
        const waitingNow = heldKinds();
        const hold = kept.filter((c) => waitingNow.has(c.kind));
        await mergeIn(gen, kept.filter((c) => !waitingNow.has(c.kind)), { cursor: nextCursor, takeAlong, hold });
        // A restart before the next write merges the page again (the checkpoint on disk names it
        // when the stores took it) or pulls it again (when nothing of it was new): either changes
        // nothing, so the cursor past it need not hold the pull.
        live(gen);
        scheduleCheckpoint();
      }
      if (end) return true;
    }
    return false;
  }

  /**
   * Pulls the whole log into a snapshot that knew nothing: every field the service has a clock for
   * takes the service's value, and only then are the values here diffed against it. Answers whether
   * the log's end was reached (a long log goes on in the next flush).
   */
  async function rebuild(gen: number): Promise<boolean> {
    rebuildBase ??= diffSnapshot(emptySnapshot(), localView(), 0, device, heldKinds()).snapshot;
    if (!(await pull(gen))) return false;
    rebuilding = false;
    rebuildBase = null;
    collect(false);
    return true;
  }

  // ---- flush ----

  async function flush(): Promise<void> {
    // While start reads the checkpoint, snapshot and ledger are still empty: a diff then would send
    // every record as a new edit. Start flushes once they are read.
    if (!running || !loaded) return;
    if (flushing) {
      flushAgain = true;
      return;
    }
    if (!o.ready() || !gate()) return;
    const gen = generation;
    flushing = true;
    try {
      await settleAtStart(gen);
      collect(false);
      if (!o.canRun()) {
        // The outbox keeps what was collected.
        update({ phase: 'idle' });
      } else {
        update({ phase: 'syncing' });
        await saveAgain(gen);
        if (rebuilding && !(await rebuild(gen))) flushAgain = true;
        if (!rebuilding) {
          // A flush stops at its caps; what is left goes on in the next one at once, not a minute later.
          const more = await push(gen);
          if (!(await pull(gen)) || more) flushAgain = true;
          // What went out is on disk already (it was written before the push); what is left is the
          // outbox without it and the cursor. Forgotten by a restart, the same changes go out again
          // with their old clocks and come back as no news, so this write need not hold the flush:
          // it comes with the next one, or half a second later, or at the stop.
          live(gen);
          scheduleCheckpoint();
        }
        failures = 0;
        update({ phase: 'idle', lastOkAt: clock(), failingSince: null, lastError: '' });
      }
    } catch (e) {
      if (!(e instanceof Stopped) && gen === generation) {
        // What went out before the failure leaves the outbox on disk too (nothing new is no write).
        void writeCheckpoint().catch((err) => console.warn('[sync] 进度没能写下', err));
        failures += 1;
        update({ phase: 'error', failingSince: status.failingSince ?? clock(), lastError: failureText(e) });
        if (flushTimer !== null) clearTimer(flushTimer);
        flushTimer = null;
        // Retrying a refused sign-in only meets the same refusal: the user signs in again instead.
        if (isRecord(e) && e.loginOver === true) {
          o.onLoginOver?.();
          return;
        }
        flushTimer = setTimer(() => {
          flushTimer = null;
          void flush();
        }, backoffMs(failures));
      }
    } finally {
      flushing = false;
    }
    if (flushAgain && running && gen === generation) {
      flushAgain = false;
      if (flushTimer !== null) clearTimer(flushTimer);
      flushTimer = setTimer(() => {
        flushTimer = null;
        void flush();
      }, 0);
    }
  }

  // ---- lifecycle and actions ----

  async function start(): Promise<void> {
    if (running) return;
    running = true;
    const gen = ++generation;
    const [read, storedLedger, storedOffset] = await Promise.all([
      o.kv.get<unknown>(checkpointKey(user)).then(
        (value) => ({ value, failed: false }),
        (e: unknown) => (console.warn('[sync] 同步进度读不出来', e), { value: null, failed: true }),
      ),
      o.kv.get<unknown>(LEDGER_KEY).catch((e: unknown) => (console.warn('[sync] 归属记录读不出来', e), UNREAD)),
      o.kv.get<number>(CLOCK_KEY).catch(() => null),
    ]);
    if (!running || gen !== generation) return;
    if (typeof storedOffset === 'number' && Number.isFinite(storedOffset)) {
      offset = storedOffset;
      offsetKnown = true;
    }
    let lastOkAt: number | null = null;
    if (storedLedger === UNREAD) {
      // Taken as empty, every record would look unowned and be taken along by this account, and the
      // ledger written over; sync stays off for this start instead.
      running = false;
      update({ phase: 'error', lastError: LEDGER_UNREADABLE });
      return;
    }
    ledger = normaliseLedger(storedLedger);
    rebuilding = false;
    rebuildBase = null;
    written = null;
    const cp = readCheckpoint(read.value);
    if (cp) {
      snap = normaliseSnapshot(cp.snap);
      outbox = new Map(Object.entries(cp.outbox));
      cursor = cp.cursor;
      stuck = new Map(Object.entries(cp.stuck));
      pushedTotal = cp.pushedTotal;
      lastOkAt = cp.lastOkAt;
      held = cp.held ?? [];
      merging = cp.merging ? { items: cp.merging.items, cursor: cp.merging.cursor } : null;
      rebuilding = cp.rebuilding === true;
      hasCheckpoint = true;
      written = [snap, cursor, pushedTotal, held, merging, rebuilding, queueEdits];
      writtenOkAt = lastOkAt;
    } else if (read.failed || read.value !== null || ledger.chosen.includes(user)) {
      // Unreadable, of another shape, or gone though this account has synced here: never "nothing yet".
      if (!read.failed && read.value !== null) console.warn('[sync] 同步进度的格式不对,从云端重新取一遍');
      rebuilding = true;
    }
    deletionsSettled = false;
    loaded = true;
    allKnownIds();
    unsubscribe = o.subscribe(() => collect(true));
    interval = setRepeat(() => void flush(), PERIODIC_FLUSH_MS);
    update({ phase: 'idle', lastOkAt });
    await flush();
  }

  async function stop(): Promise<void> {
    if (!running && !loaded) return;
    running = false;
    generation += 1;
    unsubscribe?.();
    unsubscribe = null;
    if (flushTimer !== null) clearTimer(flushTimer);
    flushTimer = null;
    if (interval !== null) clearRepeat(interval);
    interval = null;
    // Stores taking a merge right now get it all the same; the checkpoint must say so.
    if (handOver) await handOver;
    if (unsaved) {
      // One last try: without it, the checkpoint written below would run ahead of the stores on disk.
      await o.applyState(o.getState()).then(
        () => void (unsaved = false),
        (e) => console.warn('[sync] 合并的内容没能存下,进度也先不写', e),
      );
    }
    if (hasCheckpoint || outbox.size > 0) await writeCheckpoint(null, true).catch((e) => console.warn('[sync] 进度没能写下', e));
    else if (checkpointTimer !== null) clearTimer(checkpointTimer), (checkpointTimer = null);
    loaded = false;
    update({ phase: 'off' });
  }

  async function choose(bring: boolean): Promise<void> {
    if (!running || status.phase !== 'needs-choice') return;
    const unowned = census.unowned(ledger, o.getState());
    ledger = bring ? assignOwner(ledger, unowned, user) : declineItems(ledger, unowned, user);
    ledger = markChosen(ledger, user);
    saveLedger();
    knownIds(unowned.map((it) => it.id));
    update({ phase: 'idle' });
    await flush();
  }

  async function bringRest(): Promise<void> {
    if (!running || status.phase === 'needs-choice') return;
    const declined = census.declined(ledger, o.getState());
    if (declined.length === 0) return;
    ledger = assignOwner(undeclineItems(ledger, declined, user), declined, user);
    saveLedger();
    update({});
    await flush();
  }

  function peek(kind: SyncKind, syncId: string): Record<string, unknown> | null {
    const entry = snap[kind]?.[syncId];
    if (!entry || entry.deletedAt !== null) return null;
    const out: Record<string, unknown> = {};
    for (const f of SYNC_FIELDS[kind]) if (f in entry.fields) out[f] = structuredClone(entry.fields[f]);
    return out;
  }

  function unowned(): ItemRef[] {
    return o.ready() ? census.unowned(ledger, o.getState()) : [];
  }

  return { start, stop, flush, choose, bringRest, peek, unowned, status: () => status, device, userKey: user };
}
