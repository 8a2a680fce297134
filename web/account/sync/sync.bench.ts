// Sync of 10,000 items: the diff that collects local changes and the merge that applies a pull,
// beside one JSON serialisation of the same state as a yardstick (the diff compares fields by
// their JSON texts, so it cannot be much cheaper than that):
//   npx vitest bench web/account/sync --run
import { bench, describe } from 'vitest';
import { mapSyncIds, toSyncId } from './ids';
import { mergePulled } from './merge';
import { emptySnapshot, emptyState, type SyncChange, type SyncStateView } from './model';
import { diffSnapshot } from './snapshot';

const N = 10_000;
const state: SyncStateView = {
  ...emptyState(),
  todos: Array.from({ length: N }, (_, i) => ({
    id: `i${i}`,
    title: `待办 ${i}`,
    dueAt: '2027-01-15T09:00:00+08:00',
    priority: ['high', 'mid', 'low'][i % 3],
    done: i % 4 === 0,
    note: i % 10 === 0 ? '带一段备注,**加粗**和 [链接](https://example.com)' : undefined,
    subtasks: i % 7 === 0 ? [{ id: `s${i}`, title: '子任务', done: false }] : undefined,
    tags: ['工作'],
    activity: [],
  })),
};
const view = mapSyncIds(state, (id) => toSyncId('d1', id));
const synced = diffSnapshot(emptySnapshot(), view, 1, 'd1').snapshot;
const edited = { ...view, todos: view.todos.map((t, i) => (i % 100 === 0 ? { ...t, title: `${t.title} 改` } : t)) };
const pulled: SyncChange[] = view.todos.map((t, i) => ({
  kind: 'todo',
  itemId: `d2:i${i}`,
  fields: { title: t.title, priority: t.priority, done: t.done },
  fieldTs: { title: [2, 'd2'], priority: [2, 'd2'], done: [2, 'd2'] },
  seq: i + 1,
}));

describe(`sync of ${N.toLocaleString('en')} to-dos`, () => {
  bench('yardstick: JSON text of the state', () => {
    JSON.stringify(view);
  });
  bench('first diff: every item new', () => {
    diffSnapshot(emptySnapshot(), view, 1, 'd1');
  });
  bench('diff with nothing changed', () => {
    diffSnapshot(synced, view, 2, 'd1');
  });
  bench('diff with 1% edited', () => {
    diffSnapshot(synced, edited, 2, 'd1');
  });
  bench('merge of a pull of 10,000 new items', () => {
    mergePulled(view, synced, pulled);
  });
});
