import { describe, expect, it, vi } from 'vitest';
import { at, lastToast, loadStore, pressUndo, settle, shownToasts, type Kit } from './testKit';
import { fixedClockQuietConsole } from '../../testClock';

const T0 = new Date('2026-03-10T09:00:00+08:00').getTime();
let warn: ReturnType<typeof vi.spyOn>;

fixedClockQuietConsole(T0, (spy) => (warn = spy));

const todo = (id: string, extra: object = {}) => ({ id, title: id, priority: 'mid', done: false, activity: [], ...extra });
const trashed = (id: string) => todo(id, { deletedAt: at('2026-03-09T08:00:00') });
const ids = (list: { id: string }[]) => list.map((t) => t.id);
const state = (k: Kit) => k.S.useSchedule.get();

async function withTodos(todos: object[], trash: object[] = []): Promise<Kit> {
  return loadStore({ events: [], todos, trash });
}

describe('deleteTodo and restoreTodo', () => {
  it('moves a live to-do to the front of the trash with an undo that brings it back', async () => {
    const k = await withTodos([todo('a', { title: '买菜' }), todo('b')], [trashed('old')]);
    k.S.useSchedule.deleteTodo('a');
    expect(ids(state(k).trash)).toEqual(['a', 'old']);
    expect(state(k).trash[0].deletedAt).toBe(new Date(T0).toISOString());
    expect(lastToast(k)).toMatchObject({ text: '「买菜」已移到垃圾箱', icon: 'undo', scope: 'trash' });
    await pressUndo(k);
    expect(ids(state(k).todos)).toEqual(['a', 'b']);
    expect(state(k).todos[0]).toEqual(todo('a', { title: '买菜' }));
    expect(k.repo.data.get('trash')).toEqual([trashed('old')]);
  });

  it('silent moves without a toast; a to-do not in the live list is left alone', async () => {
    const k = await withTodos([todo('a')], [trashed('t')]);
    k.S.useSchedule.deleteTodo('a', { silent: true });
    k.S.useSchedule.deleteTodo('t');
    k.S.useSchedule.restoreTodo('nope');
    expect(shownToasts(k)).toEqual([]);
    expect(ids(state(k).trash)).toEqual(['a', 't']);
  });

  it('undoing a deletion whose entry was purged meanwhile finds nothing', async () => {
    const k = await withTodos([todo('a')]);
    k.S.useSchedule.deleteTodo('a');
    const undoAction = lastToast(k).actions[0];
    k.S.useSchedule.purgeTodo('a');
    await undoAction.onAction();
    expect(state(k).todos).toEqual([]);
    expect(state(k).trash).toEqual([]);
  });
});

describe('purgeTodo', () => {
  it('removes a trash entry for good with a six-second toast and no undo', async () => {
    const k = await withTodos([], [trashed('t')]);
    k.S.useSchedule.purgeTodo('t');
    expect(state(k).trash).toEqual([]);
    expect(lastToast(k)).toMatchObject({ text: '「t」已从垃圾箱删掉', icon: 'check', ttl: 6000, actions: [] });
    await vi.advanceTimersByTimeAsync(6000);
    expect(shownToasts(k)).toEqual([]);
  });

  it('refuses a live to-do with the warning', async () => {
    const k = await withTodos([todo('a')]);
    k.S.useSchedule.purgeTodo('a');
    expect(ids(state(k).todos)).toEqual(['a']);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('[schedule] purgeTodo:找不到待办 a'));
  });
});

describe('emptyTrash', () => {
  it('dismisses the trash toasts, empties it, and its undo keeps what was trashed since', async () => {
    const k = await withTodos([todo('a'), todo('b'), todo('c')], [trashed('old')]);
    k.S.useSchedule.deleteTodo('a');
    k.S.useSchedule.deleteTodo('b');
    k.S.useSchedule.emptyTrash();
    expect(shownToasts(k).map((t) => t.text)).toEqual(['垃圾箱已清空(3 条)']);
    expect(lastToast(k).icon).toBe('undo');
    expect(state(k).trash).toEqual([]);

    vi.setSystemTime(T0 + 60_000);
    k.S.useSchedule.deleteTodo('c', { silent: true });
    // The emptied "a" came back through sync meanwhile: it must not appear twice.
    k.S.useSchedule.restoreTodoExact(todo('a') as never);
    const undoEntry = k.undo.latestUndoable(0);
    expect(undoEntry?.label).toBe('垃圾箱已清空(3 条)');
    await k.undo.undoById(undoEntry!.id);
    await settle();
    expect(ids(state(k).trash)).toEqual(['c', 'b', 'old']);
    expect(ids(k.repo.data.get('trash') as { id: string }[])).toEqual(['c', 'b', 'old']);
    expect(ids(state(k).todos)).toEqual(['a']);
  });

  it('on an empty trash does nothing', async () => {
    const k = await withTodos([todo('a')]);
    k.S.useSchedule.emptyTrash();
    expect(shownToasts(k)).toEqual([]);
    await settle();
    expect(k.repo.sets).toEqual([]);
  });
});
