// The sync data model: ids, ownership, the snapshot diff and the field-by-field merge.
import { describe, expect, it } from 'vitest';
import { filterMine, listDeclined, listUnowned, newCensus } from './census';
import { mapSyncIds, parseReminderId, toLocalId, toSyncId } from './ids';
import {
  assignOwner,
  classifyOwnership,
  countLiveByKind,
  declineItems,
  emptyLedger,
  markChosen,
  undeclineItems,
} from './ledger';
import { mergePulled } from './merge';
import { emptySnapshot, emptyState, type SyncChange, type SyncStateView } from './model';
import { diffSnapshot } from './snapshot';

const state = (over: Partial<SyncStateView>): SyncStateView => ({ ...emptyState(), ...over });

describe('sync ids', () => {
  it('prefixes local ids with the device and strips only its own prefix', () => {
    expect(toSyncId('d1', 'i5')).toBe('d1:i5');
    expect(toSyncId('d1', 'd2:i5')).toBe('d2:i5');
    expect(toLocalId('d1', 'd1:i5')).toBe('i5');
    expect(toLocalId('d1', 'd2:i5')).toBe('d2:i5');
  });

  it.each([
    ['ev:i5:2026-12-16', { prefix: 'ev', ref: 'i5', date: '2026-12-16' }],
    ['td:d2:i7:2026-12-16', { prefix: 'td', ref: 'd2:i7', date: '2026-12-16' }],
    ['nocolon', null],
    ['ev:only', null],
  ])('parses reminder id %s', (id, parts) => expect(parseReminderId(id)).toEqual(parts));

  it('maps every id and id reference; a goal link keeps its device prefix on both sides', () => {
    const s = state({
      todos: [{ id: 'i1', goalId: 'g2' }],
      goals: [{ id: 'g2', habitIds: ['h3', 7] }],
      slots: [{ id: 'i4', todoId: 'i1' }],
      focus: [{ id: 'f1', todoId: 'i1' }],
      reminders: [{ id: 'td:i1:2026-12-16', kind: 'todo', refId: 'i1' }, { id: 'weird', kind: 'event', refId: 'i9' }],
    });
    const mapped = mapSyncIds(s, (id) => toSyncId('d1', id));
    expect(mapped.todos[0]).toEqual({ id: 'd1:i1', goalId: 'd1:g2' });
    expect(mapped.goals[0]).toEqual({ id: 'd1:g2', habitIds: ['d1:h3', 7] });
    expect(mapped.slots[0].todoId).toBe('d1:i1');
    expect(mapped.focus[0].todoId).toBe('d1:i1');
    expect(mapped.reminders.map((r) => [r.id, r.refId])).toEqual([
      ['td:d1:i1:2026-12-16', 'd1:i1'],
      ['weird', 'd1:i9'],
    ]);
    // on the other device the same sync ids stay as they are
    expect(mapSyncIds(mapped, (id) => toLocalId('d2', id)).todos[0]).toEqual({ id: 'd1:i1', goalId: 'd1:g2' });
  });
});

describe('ownership ledger', () => {
  const s = state({ events: [{ id: 'i1' }], todos: [{ id: 'i2' }], trash: [{ id: 'i3', deletedAt: '2026-12-01T00:00:00Z' }], habits: [{ id: 'h1' }] });

  it('classifies and lists, changes without touching the input', () => {
    let l = emptyLedger();
    expect(listUnowned(l, s, 'u1').map((i) => `${i.kind}/${i.id}`)).toEqual(['event/i1', 'todo/i2', 'todo/i3', 'habit/h1']);
    const before = JSON.stringify(l);
    l = assignOwner(l, [{ kind: 'event', id: 'i1' }], 'u1');
    l = declineItems(l, [{ kind: 'todo', id: 'i2' }, { kind: 'todo', id: 'i2' }], 'u1');
    l = assignOwner(l, [{ kind: 'habit', id: 'h1' }], 'u2');
    l = markChosen(markChosen(l, 'u1'), 'u1');
    expect(JSON.stringify(emptyLedger())).toBe(before);
    expect(classifyOwnership(l, 'event/i1', 'u1')).toBe('mine');
    expect(classifyOwnership(l, 'habit/h1', 'u1')).toBe('foreign');
    expect(classifyOwnership(l, 'todo/i2', 'u1')).toBe('declined');
    expect(classifyOwnership(l, 'todo/i2', 'u2')).toBe('unowned');
    expect(l.declined['todo/i2']).toEqual(['u1']);
    expect(l.chosen).toEqual(['u1']);
    expect(listDeclined(l, s, 'u1')).toEqual([{ kind: 'todo', id: 'i2' }]);
    expect(undeclineItems(l, [{ kind: 'todo', id: 'i2' }], 'u1').declined).toEqual({});
  });

  it('counts only items outside a trash, and filters reminders by their owner', () => {
    expect(countLiveByKind(s, listUnowned(emptyLedger(), s, 'u1'))).toMatchObject({ event: 1, todo: 1, habit: 1, goal: 0 });
    const l = assignOwner(emptyLedger(), [{ kind: 'todo', id: 'i2' }], 'u1');
    const withReminders = { ...s, reminders: [{ id: 'td:i2:2026-12-16', kind: 'todo', refId: 'i2' }, { id: 'ev:i1:2026-12-16', kind: 'event', refId: 'i1' }] };
    const mine = filterMine(l, withReminders, 'u1');
    expect(mine.todos).toEqual([{ id: 'i2' }]);
    expect(mine.events).toEqual([]);
    expect(mine.reminders.map((r) => r.id)).toEqual(['td:i2:2026-12-16']);
  });

  it('the census kept per list answers what the walks answer, also after a list or the ledger was replaced', () => {
    const census = newCensus('u1');
    let l = declineItems(assignOwner(emptyLedger(), [{ kind: 'todo', id: 'i2' }, { kind: 'event', id: 'i1' }], 'u1'), [{ kind: 'habit', id: 'h1' }], 'u1');
    let now: SyncStateView = { ...s, reminders: [{ id: 'td:i2:2026-12-16', kind: 'todo', refId: 'i2' }, { id: 'ev:i9:2026-12-16', kind: 'event', refId: 'i9' }] };
    const same = () => {
      expect(census.unowned(l, now)).toEqual(listUnowned(l, now, 'u1'));
      expect(census.declined(l, now)).toEqual(listDeclined(l, now, 'u1'));
      expect(census.mine(l, now)).toEqual(filterMine(l, now, 'u1'));
    };
    same();
    // One list replaced, with a record kept, one changed in place of another, and one added.
    now = { ...now, todos: [now.todos[0], { id: 'i4' }], habits: [{ id: 'h1', title: '改' }] };
    same();
    l = assignOwner(l, [{ kind: 'todo', id: 'i4' }, { kind: 'event', id: 'i9' }], 'u1');
    same();
    l = assignOwner(l, [{ kind: 'todo', id: 'i2' }], 'u2');
    same();
    l = undeclineItems(l, [{ kind: 'habit', id: 'h1' }], 'u1');
    same();
  });
});

describe('snapshot diff', () => {
  it('sends new items with every present field (null included) and only changed fields after', () => {
    const s1 = state({ todos: [{ id: 'd:i1', title: '买牛奶', note: null, extra: 'stays here' }] });
    const first = diffSnapshot(emptySnapshot(), s1, 100, 'd');
    expect(first.changes).toEqual([{ kind: 'todo', itemId: 'd:i1', fields: { title: '买牛奶', note: null }, fieldTs: { title: [100, 'd'], note: [100, 'd'] } }]);
    expect(first.snapshot.todo['d:i1'].fields).toEqual({ title: '买牛奶' });
    const again = diffSnapshot(first.snapshot, s1, 200, 'd');
    expect(again.changes).toEqual([]);
    const edited = diffSnapshot(first.snapshot, state({ todos: [{ id: 'd:i1', title: '买豆浆' }] }), 300, 'd');
    expect(edited.changes).toEqual([{ kind: 'todo', itemId: 'd:i1', fields: { title: '买豆浆' }, fieldTs: { title: [300, 'd'] } }]);
  });

  it('counts a value whose members changed order as changed', () => {
    const a = diffSnapshot(emptySnapshot(), state({ habits: [{ id: 'h', cadence: { kind: 'daily', n: 1 } }] }), 1, 'd');
    const b = diffSnapshot(a.snapshot, state({ habits: [{ id: 'h', cadence: { n: 1, kind: 'daily' } }] }), 2, 'd');
    expect(b.changes.map((c) => Object.keys(c.fields))).toEqual([['cadence']]);
  });

  it('a to-do brought back from the trash is a restore, later than the deletion whatever the clock; a second deletion belongs to the new life', () => {
    const at = Date.parse('2026-12-01T00:00:00.000Z');
    const deleted = diffSnapshot(emptySnapshot(), state({ trash: [{ id: 'i1', title: 'x', deletedAt: '2026-12-01T00:00:00.000Z' }] }), 5, 'd');
    expect(deleted.changes[0].deletedAt).toBe(at);
    // this device's clock (6) lags the deletion's time: the restore still comes after it
    const restored = diffSnapshot(deleted.snapshot, state({ todos: [{ id: 'i1', title: 'y' }] }), 6, 'd');
    expect(restored.changes).toEqual([{ kind: 'todo', itemId: 'i1', fields: { title: 'y' }, fieldTs: { title: [6, 'd'] }, restoredAt: at + 1 }]);
    expect(restored.snapshot.todo.i1).toMatchObject({ deletedAt: null, restoredAt: at + 1 });
    expect(diffSnapshot(restored.snapshot, state({ todos: [{ id: 'i1', title: 'y' }] }), 7, 'd').changes).toEqual([]);
    const again = diffSnapshot(restored.snapshot, state({ trash: [{ id: 'i1', title: 'y', deletedAt: '2026-12-02T00:00:00.000Z' }] }), 8, 'd');
    expect(again.changes).toEqual([{ kind: 'todo', itemId: 'i1', fields: {}, fieldTs: {}, deletedAt: at + 86_400_000, restoredAt: at + 1 }]);
  });

  it('a record gone from every list yields one deletion at the clock time, then nothing; reminders are dropped', () => {
    const a = diffSnapshot(emptySnapshot(), state({ slots: [{ id: 's', startAt: 'x' }], reminders: [{ id: 'ev:i:2026-12-16', state: 'done' }] }), 1, 'd');
    const b = diffSnapshot(a.snapshot, state({}), 9, 'd');
    expect(b.changes).toEqual([{ kind: 'slot', itemId: 's', fields: {}, fieldTs: {}, deletedAt: 9 }]);
    expect(b.snapshot.reminder).toEqual({});
    expect(diffSnapshot(b.snapshot, state({}), 10, 'd').changes).toEqual([]);
  });

  it('carries the entries of a held kind untouched and sends nothing of it', () => {
    const a = diffSnapshot(emptySnapshot(), state({ facts: [{ id: 'm', text: '喜欢猫' }] }), 1, 'd');
    const b = diffSnapshot(a.snapshot, state({}), 2, 'd', new Set(['memory']));
    expect(b.changes).toEqual([]);
    expect(b.snapshot.memory).toEqual(a.snapshot.memory);
  });
});

describe('merge of pulled changes', () => {
  const change = (over: Partial<SyncChange>): SyncChange => ({ kind: 'todo', itemId: 'x:i1', fields: {}, fieldTs: {}, ...over });
  const local = () => {
    const s = state({ todos: [{ id: 'x:i1', title: '本机', local: 'only here' }] });
    return { s, snap: diffSnapshot(emptySnapshot(), s, 1000, 'm').snapshot };
  };

  it.each<[string, [number, string], string]>([
    ['an exact tie keeps the local value', [1000, 'm'], '本机'],
    ['the same time with a greater device id takes the incoming value', [1000, 'n'], '远端'],
    ['the same time with a smaller device id keeps the local value', [1000, 'a'], '本机'],
    ['a later time takes the incoming value', [1001, 'a'], '远端'],
    ['an earlier time keeps the local value', [999, 'z'], '本机'],
  ])('%s', (_, clock, title) => {
    const { s, snap } = local();
    const r = mergePulled(s, snap, [change({ fields: { title: '远端' }, fieldTs: { title: clock } })]);
    expect(r.state.todos[0].title).toBe(title);
    expect(r.state.todos[0].local).toBe('only here');
    expect(r.applied).toBe(title === '远端' ? 1 : 0);
  });

  it('a change that moves nothing leaves the snapshot the same object; one that moves something copies it', () => {
    const { s, snap } = local();
    const own = snap.todo['x:i1'];
    expect(mergePulled(s, snap, [change({ fields: { title: '本机' }, fieldTs: own.fieldTs })]).snapshot).toBe(snap);
    const moved = mergePulled(s, snap, [change({ fields: { title: '远端' }, fieldTs: { title: [1001, 'a'] } })]).snapshot;
    expect(moved).not.toBe(snap);
    expect(snap.todo['x:i1'].fields.title).toBe('本机');
  });

  it('ignores a field without a clock, reminder deletions and unknown kinds', () => {
    const { s, snap } = local();
    const r = mergePulled(s, snap, [
      change({ fields: { title: '远端' }, fieldTs: {} }),
      change({ kind: 'reminder', itemId: 'td:x:i1:2026-12-16', deletedAt: 5 }),
      change({ kind: 'pref', fields: { a: 1 }, fieldTs: { a: [9, 'z'] } }),
    ]);
    expect(r.applied).toBe(0);
    expect(r.state.todos[0].title).toBe('本机');
  });

  it('puts pulled deletions of to-dos into the trash, each with its own local fields, also for one never seen', () => {
    const s = state({ todos: [{ id: 'a', title: 'A', local: 1 }, { id: 'b', title: 'B', local: 2 }] });
    const snap = diffSnapshot(emptySnapshot(), s, 1, 'm').snapshot;
    const r = mergePulled(s, snap, [change({ itemId: 'a', deletedAt: 10 }), change({ itemId: 'b', deletedAt: 11 }), change({ itemId: 'new', fields: { title: 'N' }, fieldTs: { title: [2, 'z'] }, deletedAt: 12 })]);
    expect(r.state.todos).toEqual([]);
    expect(r.state.trash.map((t) => [t.id, t.title, t.local, t.deletedAt])).toEqual([
      ['new', 'N', undefined, new Date(12).toISOString()],
      ['b', 'B', 2, new Date(11).toISOString()],
      ['a', 'A', 1, new Date(10).toISOString()],
    ]);
    expect(r.applied).toBe(3);
  });

  // The trashed record is edited in place whether the pulled change carries the deletion or not,
  // and whether the deletion was known before; afterwards the diff finds no value to send back (a
  // local deletion not collected yet still goes out, as a deletion).
  it.each<[string, number | null, number | undefined]>([
    ['an edit of a record whose deletion the snapshot does not know yet', null, undefined],
    ['an edit of a record already deleted in the snapshot', Date.parse('2026-12-01T00:00:00Z'), undefined],
    ['an edit carrying the deletion it was made under', Date.parse('2026-12-01T00:00:00Z'), Date.parse('2026-12-01T00:00:00Z')],
    ['an edit that brings the deletion along for the first time', null, Date.parse('2026-12-01T00:00:00Z')],
  ])('updates a record this device holds in its trash there: %s', (_, knownDeletion, incomingDeletion) => {
    const trashed = { id: 'a', title: 'A', note: '旧', local: 1, deletedAt: '2026-12-01T00:00:00Z' };
    const snap = diffSnapshot(emptySnapshot(), state({ trash: [trashed] }), 5, 'm').snapshot;
    snap.todo.a.deletedAt = knownDeletion;
    const pulled = change({ itemId: 'a', fields: { title: 'A2', note: null }, fieldTs: { title: [9, 'z'], note: [9, 'z'] }, ...(incomingDeletion ? { deletedAt: incomingDeletion } : {}) });
    const r = mergePulled(state({ trash: [trashed] }), snap, [pulled]);
    expect(r.state.todos).toEqual([]);
    expect(r.state.trash).toEqual([{ id: 'a', title: 'A2', local: 1, deletedAt: '2026-12-01T00:00:00Z' }]);
    expect(diffSnapshot(r.snapshot, r.state, 20, 'm').changes.flatMap((c) => Object.keys(c.fields))).toEqual([]);
  });

  it('removes members set to null and appends unknown items', () => {
    const { s, snap } = local();
    const r = mergePulled(s, snap, [
      change({ fields: { title: null }, fieldTs: { title: [2000, 'z'] } }),
      change({ kind: 'goal', itemId: 'y:g1', fields: { title: '跑步', note: null }, fieldTs: { title: [1, 'z'], note: [1, 'z'] } }),
    ]);
    expect(r.state.todos[0]).toEqual({ id: 'x:i1', local: 'only here' });
    expect(r.state.goals).toEqual([{ id: 'y:g1', title: '跑步' }]);
  });
});
