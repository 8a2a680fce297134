import { describe, expect, it, vi } from 'vitest';
import { at, lastToast, loadStore, pressUndo, settle, shownToasts, type Kit } from './testKit';
import { fixedClockQuietConsole } from '../../testClock';

const T0 = new Date('2026-03-10T09:00:00+08:00').getTime(); // a Tuesday
let warn: ReturnType<typeof vi.spyOn>;

fixedClockQuietConsole(T0, (spy) => (warn = spy));

const todo = (id: string, extra: object = {}) => ({ id, title: id, priority: 'mid', done: false, activity: [], ...extra });
const trashed = (id: string, extra: object = {}) => todo(id, { deletedAt: at('2026-03-09T08:00:00'), ...extra });

async function withTodos(todos: object[], trash: object[] = []): Promise<Kit> {
  return loadStore({ events: [], todos, trash });
}
const live = (k: Kit, id: string) => k.S.useSchedule.get().todos.find((t) => t.id === id);
const inTrash = (k: Kit, id: string) => k.S.useSchedule.get().trash.find((t) => t.id === id);

describe('looking a to-do up', () => {
  type Call = (k: Kit) => unknown;
  it.each<[string, Call]>([
    ['updateTodo', (k) => k.S.useSchedule.updateTodo('x', { title: 'y' })],
    ['toggleTodo', (k) => k.S.useSchedule.toggleTodo('x')],
    ['setTodoBucket', (k) => k.S.useSchedule.setTodoBucket('x', 'doing')],
    ['postponeTodo', (k) => k.S.useSchedule.postponeTodo('x')],
    ['setItemTime', (k) => k.S.useSchedule.setItemTime('todo', 'x', at('2026-03-11T10:00:00'))],
    ['purgeTodo', (k) => k.S.useSchedule.purgeTodo('x')],
    ['undoCreateTodo', (k) => k.S.useSchedule.undoCreateTodo('x')],
  ])('%s on an unknown id warns and changes nothing', async (name, call) => {
    const k = await withTodos([todo('a')]);
    call(k);
    expect(warn).toHaveBeenCalledWith(`[schedule] ${name}:找不到待办 x —— 活列表与垃圾箱里都没有,这一次写入什么都没做`);
    expect(shownToasts(k)).toEqual([]);
    await settle();
    expect(k.repo.sets).toEqual([]);
  });

  it('updateTodo patches a trash entry in place and keeps its deletion time', async () => {
    const k = await withTodos([], [trashed('t1')]);
    k.S.useSchedule.updateTodo('t1', { title: '改过', deletedAt: 'nope' } as never);
    expect(inTrash(k, 't1')).toMatchObject({ title: '改过', deletedAt: at('2026-03-09T08:00:00') });
    expect(k.S.useSchedule.get().todos).toEqual([]);
  });
});

describe('completing and buckets', () => {
  it('toggleTodo stamps doneAt with a toast whose undo reopens it; reopening says nothing; it is measured', async () => {
    const k = await withTodos([todo('a', { title: '交报告' })]);
    const perf = await import('../../shell/telemetry/perf');
    k.S.useSchedule.toggleTodo('a');
    expect(live(k, 'a')).toMatchObject({ done: true, doneAt: new Date(T0).toISOString() });
    expect(lastToast(k)).toMatchObject({ text: '已完成「交报告」', icon: 'check' });
    await pressUndo(k);
    expect(live(k, 'a')?.done).toBe(false);
    expect(live(k, 'a')).not.toHaveProperty('doneAt');
    expect(shownToasts(k)).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(perf.perfMonitor.samples.filter((s) => s.kind === 'todo_toggle')).toHaveLength(2);
  });

  it('the done toast\'s undo after the to-do was un-ticked by hand leaves it open', async () => {
    const k = await withTodos([todo('a', { title: '交报告' })]);
    k.S.useSchedule.toggleTodo('a');
    const undo = lastToast(k).actions.find((a) => a.label === '撤销')!;
    k.S.useSchedule.toggleTodo('a');
    await undo.onAction();
    expect(live(k, 'a')?.done).toBe(false);
    expect(live(k, 'a')).not.toHaveProperty('doneAt');
  });

  it('toggleTodo works on a trash entry too', async () => {
    const k = await withTodos([], [trashed('t1')]);
    k.S.useSchedule.toggleTodo('t1');
    expect(inTrash(k, 't1')).toMatchObject({ done: true, deletedAt: at('2026-03-09T08:00:00') });
  });

  it.each([
    ['done', { done: true }, '已完成'],
    ['doing', { done: false, stage: 'doing' }, '进行中'],
    ['waiting', { done: false, stage: 'waiting' }, '等待中'],
    ['open', { done: false }, '收集箱'],
  ] as const)('setTodoBucket %s sets done and stage, never doneAt, and undoes to the old ones', async (bucket, values, label) => {
    const k = await withTodos([todo('a', { title: '写周报', stage: bucket === 'waiting' ? 'doing' : 'waiting' })]);
    const before = live(k, 'a')!;
    k.S.useSchedule.setTodoBucket('a', bucket);
    const after = live(k, 'a')!;
    expect({ done: after.done, stage: after.stage }).toEqual({ done: values.done, stage: 'stage' in values ? values.stage : undefined });
    expect(after).not.toHaveProperty('doneAt');
    expect(lastToast(k)).toMatchObject({ text: `「写周报」标为${label}`, icon: 'check' });
    await pressUndo(k);
    expect(live(k, 'a')).toEqual(before);
  });

  it('setTodoBucket brings a trash entry back first, and "trash" moves a live one there', async () => {
    const k = await withTodos([todo('a')], [trashed('t1')]);
    k.S.useSchedule.setTodoBucket('t1', 'doing');
    expect(k.S.useSchedule.get().todos.map((t) => t.id)).toEqual(['t1', 'a']);
    expect(live(k, 't1')).toMatchObject({ stage: 'doing' });
    expect(live(k, 't1')).not.toHaveProperty('deletedAt');
    k.S.useSchedule.setTodoBucket('a', 'trash');
    expect(inTrash(k, 'a')).toBeDefined();
    expect(lastToast(k).text).toBe('「a」已移到垃圾箱');
  });
});

describe('timing and postponing', () => {
  it.each([
    ['keeps the block length when due and end are set', { dueAt: at('2026-03-10T10:00:00'), endAt: at('2026-03-10T10:45:00') }, at('2026-03-12T14:45:00')],
    ['gives no end without both', { dueAt: at('2026-03-10T10:00:00'), allDay: true }, undefined],
  ])('setItemTime %s', async (_, extra, endAt) => {
    const k = await withTodos([todo('a', { title: '复盘', ...extra })]);
    const before = live(k, 'a')!;
    k.S.useSchedule.setItemTime('todo', 'a', at('2026-03-12T14:00:00'));
    expect(live(k, 'a')).toMatchObject({ dueAt: at('2026-03-12T14:00:00'), allDay: false });
    expect(live(k, 'a')?.endAt).toBe(endAt);
    expect(lastToast(k)).toMatchObject({ text: '「复盘」定在 3月12日 14:00', icon: 'check' });
    await pressUndo(k);
    expect(live(k, 'a')).toEqual(before);
  });

  it.each([
    ['due today moves to tomorrow at its time', at('2026-03-10T10:30:00'), at('2026-03-11T10:30:00'), at('2026-03-10T10:30:00')],
    ['overdue moves to tomorrow at its time, seconds dropped', at('2026-03-02T18:15:42'), at('2026-03-11T18:15:00'), at('2026-03-02T18:15:42')],
    ['undated lands on tomorrow 21:00 with from equal to', undefined, at('2026-03-11T21:00:00'), at('2026-03-11T21:00:00')],
  ])('postponeTodo: %s', async (_, dueAt, to, from) => {
    const k = await withTodos([todo('a', { dueAt, postponed: [{ from: 'x', to: 'y', at: 'z', via: '手动' }] })]);
    expect(k.S.useSchedule.postponeTodo('a', '详情里顺延')).toBe(true);
    expect(live(k, 'a')?.dueAt).toBe(to);
    expect(live(k, 'a')?.postponed?.at(-1)).toEqual({ from, to, at: new Date(T0).toISOString(), via: '详情里顺延' });
    expect(live(k, 'a')?.postponed).toHaveLength(2);
    expect(shownToasts(k)).toEqual([]);
  });

  it.each([
    ['the day after tomorrow', at('2026-03-12T10:00:00')],
    ['exactly the target', at('2026-03-11T10:00:00')],
  ])('postponeTodo of a to-do due %s changes nothing', async (_, dueAt) => {
    const k = await withTodos([todo('a', { dueAt })]);
    expect(k.S.useSchedule.postponeTodo('a')).toBe(false);
    expect(live(k, 'a')).toEqual(todo('a', { dueAt }));
    await settle();
    expect(k.repo.sets).toEqual([]);
  });

  it('postponeTodo defaults to "手动" and reaches trash entries', async () => {
    const k = await withTodos([], [trashed('t1')]);
    k.S.useSchedule.postponeTodo('t1');
    expect(inTrash(k, 't1')).toMatchObject({ dueAt: at('2026-03-11T21:00:00'), postponed: [{ via: '手动' }], deletedAt: at('2026-03-09T08:00:00') });
  });

  it('postponeAllUndone moves the overdue and today\'s open to-dos, counts them, and undoes them all', async () => {
    const k = await withTodos([
      todo('overdue', { dueAt: at('2026-03-08T09:00:00') }),
      todo('tonight', { dueAt: at('2026-03-10T23:30:00') }),
      todo('tomorrow', { dueAt: at('2026-03-11T00:00:00') }),
      todo('done', { dueAt: at('2026-03-10T08:00:00'), done: true }),
      todo('undated'),
    ]);
    const before = k.S.useSchedule.get().todos;
    expect(k.S.useSchedule.postponeAllUndone()).toBe(2);
    expect(live(k, 'overdue')).toMatchObject({ dueAt: at('2026-03-11T09:00:00'), postponed: [{ via: '晚间回顾一键顺延' }] });
    expect(live(k, 'tonight')?.dueAt).toBe(at('2026-03-11T23:30:00'));
    expect(k.S.useSchedule.get().todos.slice(2)).toEqual(before.slice(2));
    expect(lastToast(k)).toMatchObject({ text: '已把 2 条待办顺延到明天', icon: 'undo' });
    await pressUndo(k);
    expect(k.S.useSchedule.get().todos).toEqual(before);
    expect(k.repo.data.get('todos')).toEqual(before);
  });

  it('postponeAllUndone with nothing to move answers 0 and shows nothing', async () => {
    const k = await withTodos([todo('later', { dueAt: at('2026-03-12T09:00:00') }), todo('done', { done: true, dueAt: at('2026-03-09T09:00:00') })]);
    expect(k.S.useSchedule.postponeAllUndone()).toBe(0);
    expect(shownToasts(k)).toEqual([]);
  });
});

describe('order', () => {
  it('reorderTodo renumbers only the moved to-do\'s bucket', async () => {
    const k = await withTodos([
      todo('d1', { stage: 'doing' }),
      todo('o1', { manualRank: 7 }),
      todo('d2', { stage: 'doing' }),
      todo('d3', { stage: 'doing' }),
    ]);
    k.S.useSchedule.reorderTodo('d3', 'd1');
    const s = k.S.useSchedule.get().todos;
    expect(s.map((t) => [t.id, t.manualRank])).toEqual([['d3', 0], ['d1', 1], ['o1', 7], ['d2', 2]]);
    k.S.useSchedule.reorderTodo('d3', 'gone');
    expect(k.S.useSchedule.get().todos.map((t) => [t.id, t.manualRank])).toEqual([['d1', 0], ['o1', 7], ['d2', 1], ['d3', 2]]);
  });

  it('reorderTodo numbers the bucket in the order shown, not the order stored', async () => {
    // Stored newest first; shown by due time: 甲 乙 丙 丁. 甲 dropped before 丙 lands after 乙.
    const due = (h: number) => at(`2026-03-10T${h}:00:00`);
    const k = await withTodos([todo('丁', { dueAt: due(18) }), todo('丙', { dueAt: due(17) }), todo('乙', { dueAt: due(16) }), todo('甲', { dueAt: due(15) })]);
    k.S.useSchedule.reorderTodo('甲', '丙');
    const rank = Object.fromEntries(k.S.useSchedule.get().todos.map((t) => [t.id, t.manualRank]));
    expect(rank).toEqual({ 乙: 0, 甲: 1, 丙: 2, 丁: 3 });
  });

  it('reorderTodo onto itself or of an unknown id changes nothing', async () => {
    const k = await withTodos([todo('a'), todo('b')]);
    k.S.useSchedule.reorderTodo('a', 'a');
    k.S.useSchedule.reorderTodo('x', 'a');
    await settle();
    expect(k.repo.sets).toEqual([]);
    expect(k.S.useSchedule.get().todos.every((t) => !('manualRank' in t))).toBe(true);
  });

  it.each([
    ['one bucket', 'doing', [['d', undefined], ['o', 2]]],
    ['every bucket', undefined, [['d', undefined], ['o', undefined]]],
  ])('clearManualOrder of %s', async (_, bucket, expected) => {
    const k = await withTodos([todo('d', { stage: 'doing', manualRank: 1 }), todo('o', { manualRank: 2 })]);
    k.S.useSchedule.clearManualOrder(bucket);
    expect(k.S.useSchedule.get().todos.map((t) => [t.id, t.manualRank])).toEqual(expected);
  });
});

describe('recreating and removing created to-dos', () => {
  it('restoreTodoExact puts the record in front unless its id is live', async () => {
    const k = await withTodos([todo('a')]);
    k.S.useSchedule.restoreTodoExact(todo('b') as never);
    k.S.useSchedule.restoreTodoExact(todo('a', { title: 'dup' }) as never);
    expect(k.S.useSchedule.get().todos.map((t) => t.title)).toEqual(['b', 'a']);
    expect(shownToasts(k)).toEqual([]);
  });

  it('undoCreateTodo hands back the removed record without a toast', async () => {
    const k = await withTodos([todo('a')]);
    expect(k.S.useSchedule.undoCreateTodo('a')).toEqual(todo('a'));
    expect(k.S.useSchedule.get().todos).toEqual([]);
    expect(shownToasts(k)).toEqual([]);
  });
});
