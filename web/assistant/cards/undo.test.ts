// The undo runner over the schedule store: each undo record's store call and its toast, and the
// deleted event that comes back with its own id and links, or without the fields that no longer hold.
import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { fakeKv, loadStore, settle, type Kit } from '../../planner/store/testKit';
import { fixedClockQuietConsole } from '../../testClock';
import type { UndoAction } from '../tools/framework';

fixedClockQuietConsole(Date.parse('2026-05-03T08:00:00+08:00'));

const event = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: '看牙',
  startAt: '2026-05-04T01:00:00.000Z',
  remindBeforeMin: 10,
  repeat: 'none',
  activity: [],
  ...extra,
});
const todo = (id: string) => ({ id, title: '交周报', priority: 'mid', done: false, activity: [] });
const slot = (id: string) => ({ id, todoId: 't1', startAt: '2026-05-04T01:00:00.000Z', endAt: '2026-05-04T02:00:00.000Z', by: 'agent' });

async function setup(initial: Record<string, unknown> = {}, more: { goals?: Record<string, unknown>; memories?: unknown[] } = {}) {
  const k = await loadStore(initial);
  const G = await import('../../planner/goals');
  await G.useGoals.hydrate(fakeKv({ goals: { goals: [], goalTrash: [], habits: [], habitTrash: [], ...more.goals } }));
  const M = await import('../memory/store');
  await M.MemoryStore.hydrate(fakeKv({ memories: more.memories ?? [] }));
  (await import('../memory/wire')).registerMemoryStore();
  await settle();
  const { runUndo } = await import('./undo');
  const run = async (u: UndoAction) => {
    runUndo(u);
    await settle();
  };
  const toastTexts = () => get(k.toasts.toasts).map((t) => t.text);
  const everything = () => JSON.stringify([state(k), get(G.goalsState), get(M.memoryState).facts]);
  return { k, run, runUndo, toastTexts, everything, goals: () => get(G.goalsState), facts: () => get(M.memoryState).facts };
}
const state = (k: Kit) => k.S.useSchedule.get();

describe('runUndo', () => {
  it.each<[string, Record<string, unknown>, UndoAction, string[], (k: Kit) => unknown, unknown]>([
    ['removes a created event', { events: [event('e1')] }, { kind: 'event', id: 'e1', op: 'remove' }, ['已撤销创建'], (k) => state(k).events.length, 0],
    ['refuses when the event is gone already', { events: [] }, { kind: 'event', id: 'e1', op: 'remove' }, ['这条撤不了:它已经不在了'], (k) => state(k).events.length, 0],
    ['removes a created to-do', { todos: [todo('t1')] }, { kind: 'todo', id: 't1', op: 'remove' }, ['已撤销创建'], (k) => state(k).todos.length, 0],
    ['removes a reserved slot', { slots: [slot('s1')] }, { kind: 'slot', id: 's1', op: 'remove' }, ['已撤销,刚建的那条去掉了'], (k) => state(k).slots.length, 0],
    [
      'patches an event back',
      { events: [event('e1', { title: '改过' })] },
      { kind: 'event', id: 'e1', op: 'patch', patch: { title: '看牙' } },
      ['已撤销,改回原来的样子'],
      (k) => state(k).events[0].title,
      '看牙',
    ],
    ['puts slots back', { slots: [] }, { kind: 'slot', id: 'x', op: 'restore', patch: { slots: [slot('s1'), slot('s2')] } }, ['已撤销,放回了 2 段安排'], (k) => state(k).slots.length, 2],
    ['does not double slots that are there', { slots: [slot('s1')] }, { kind: 'slot', id: 'x', op: 'restore', patch: { slots: [slot('s1')] } }, ['那几段已经在了,没有重复放回'], (k) => state(k).slots.length, 1],
    ['cannot restore slots without their copy', { slots: [] }, { kind: 'slot', id: 'x', op: 'restore' }, ['这条撤不了:没有留下它们原来的样子'], (k) => state(k).slots.length, 0],
    ['has no plan for restoring an event', { events: [] }, { kind: 'event', id: 'e1', op: 'restore' }, ['这条撤不了:没有它的撤销方案'], (k) => state(k).events.length, 0],
  ])('%s', async (_name, initial, undo, toasts, read, expected) => {
    const { k, run, toastTexts } = await setup(initial);
    await run(undo);
    expect(toastTexts()).toEqual(toasts);
    expect(read(k)).toEqual(expected);
    expect(get(k.toasts.toasts).every((t) => t.icon === 'undo')).toBe(true);
  });

  it('brings a deleted event back under its own id with its tags, subtasks and done days', async () => {
    const { k, run, toastTexts } = await setup({ events: [] });
    const copy = event('e7', { tags: ['牙医'], subtasks: [{ id: 'st1', title: '带医保卡', done: false }], doneOn: ['2026-05-01'], location: '协和' });
    await run({ kind: 'event', id: 'e7', op: 'recreate', patch: copy });
    expect(toastTexts()).toEqual(['已撤销,日程建回来了']);
    expect(state(k).events).toEqual([copy]);
  });

  it.each([
    ['a title longer than a draft may be', { title: '周会'.repeat(120), location: '三楼', repeat: 'weekly', endAt: '2026-05-04T02:00:00.000Z' }],
    ['a custom rule the draft contract no longer knows', { repeat: 'custom', repeatCustom: { freq: 'fortnightly' } }],
    ['a note longer than a draft may be', { note: '长'.repeat(2500), url: 'https://meet.example/abc' }],
  ])('under its own id the record comes back exactly as it was, also with %s', async (_name, extra) => {
    const { k, run, toastTexts } = await setup({ events: [] });
    const copy = event('e7', extra);
    await run({ kind: 'event', id: 'e7', op: 'recreate', patch: copy });
    expect(toastTexts()).toEqual(['已撤销,日程建回来了']);
    expect(state(k).events).toEqual([copy]);
  });

  it('with its id taken, a new event goes without a custom rule that no longer validates and names it', async () => {
    const { k } = await setup({ events: [event('e7', { title: '别的' })] });
    const { restoreDeletedEvent } = await import('./undo');
    expect(restoreDeletedEvent(event('e7', { repeat: 'custom', repeatCustom: { freq: 'fortnightly' } }))).toEqual({ dropped: ['repeatCustom'] });
    const back = state(k).events[1];
    expect(back).toMatchObject({ title: '看牙', repeat: 'none', startAt: '2026-05-04T01:00:00.000Z' });
    expect(back.id).not.toBe('e7');
    expect(back.repeatCustom).toBeUndefined();
  });

  it('makes a new event from a copy without its id, and names an untitled one', async () => {
    const { k, run, toastTexts } = await setup({ events: [] });
    const { id: _id, ...copy } = event('e7', { title: '  ', location: 'x'.repeat(300) });
    await run({ kind: 'event', id: 'e7', op: 'recreate', patch: copy });
    expect(toastTexts()).toEqual(['已撤销,日程建回来了,但地点没能还原']);
    const events = state(k).events;
    expect(events).toHaveLength(1);
    expect(events[0]).toMatchObject({ title: '恢复的日程', startAt: '2026-05-04T01:00:00.000Z' });
    expect(events[0].id).not.toBe('e7');
    expect(events[0].source).toMatchObject({ kind: 'manual' });
  });

  it('leaves an event that is already back alone and says so, instead of adding a second copy', async () => {
    const { k, run, toastTexts } = await setup({ events: [event('e7', { title: '周会' })] });
    await run({ kind: 'event', id: 'e7', op: 'recreate', patch: event('e7', { title: '周会' }) });
    expect(toastTexts()).toEqual(['这条日程已经在了,没有重复建回']);
    expect(state(k).events.map((e) => [e.id, e.title])).toEqual([['e7', '周会']]);
  });

  const goal = (id: string) => ({ id, title: '跑半马', targetAt: '2026-12-01', createdAt: '2026-04-01T00:00:00.000Z' });
  const habit = (id: string) => ({ id, title: '喝水', cadence: { per: 'day', times: 1 }, checkIns: [], createdAt: '2026-04-01T00:00:00.000Z' });
  const fact = (id: string) => ({ id, text: '对花生过敏', createdAt: '2026-04-01T00:00:00.000Z', category: 'people' });
  const trashed = <T>(r: T) => ({ ...r, deletedAt: '2026-05-02T00:00:00.000Z' });
  const GONE = '这条撤不了:它已经不在了';
  const NOT_IN_TRASH = '这条撤不了:垃圾箱里已经没有它了';

  // Each undo finds its record deleted since, or the trash emptied: nothing is said to be undone.
  it.each<[string, Record<string, unknown>, { goals?: Record<string, unknown>; memories?: unknown[] }, UndoAction, string]>([
    ['a created to-do moved to the trash since', { todos: [], trash: [trashed(todo('t1'))] }, {}, { kind: 'todo', id: 't1', op: 'remove' }, GONE],
    ['a reserved slot removed since', { slots: [slot('s2')] }, {}, { kind: 'slot', id: 's1', op: 'remove' }, GONE],
    ['a remembered fact forgotten since', {}, { memories: [fact('m2')] }, { kind: 'memory', id: 'm1', op: 'remove' }, GONE],
    ['a created goal deleted since', {}, { goals: { goalTrash: [trashed(goal('g1'))] } }, { kind: 'goal', id: 'g1', op: 'remove' }, GONE],
    ['a moved event deleted since', { events: [event('e2')] }, {}, { kind: 'event', id: 'e1', op: 'patch', patch: { startAt: '2026-05-04T02:00:00.000Z' } }, GONE],
    ['a changed to-do purged since', { todos: [todo('t2')] }, {}, { kind: 'todo', id: 't1', op: 'patch', patch: { title: '交月报' } }, GONE],
    ['a moved slot removed since', { slots: [] }, {}, { kind: 'slot', id: 's1', op: 'patch', patch: { done: false } }, GONE],
    ['a changed fact forgotten since', {}, { memories: [] }, { kind: 'memory', id: 'm1', op: 'patch', patch: { text: '对芒果过敏' } }, GONE],
    ['a changed goal in the trash', {}, { goals: { goalTrash: [trashed(goal('g1'))] } }, { kind: 'goal', id: 'g1', op: 'patch', patch: { title: '跑全马' } }, GONE],
    ['a changed habit deleted since', {}, { goals: { habits: [] } }, { kind: 'habit', id: 'h1', op: 'patch', patch: { title: '多喝水' } }, GONE],
    ['a deleted to-do after the trash was emptied', { todos: [], trash: [] }, {}, { kind: 'todo', id: 't1', op: 'restore' }, NOT_IN_TRASH],
    ['a deleted goal after the trash was emptied', {}, { goals: { goalTrash: [] } }, { kind: 'goal', id: 'g1', op: 'restore' }, NOT_IN_TRASH],
    ['a deleted habit after the trash was emptied', {}, { goals: { habitTrash: [] } }, { kind: 'habit', id: 'h1', op: 'restore' }, NOT_IN_TRASH],
    ['slots whose copy has no ids', { slots: [] }, {}, { kind: 'slot', id: 'x', op: 'restore', patch: { slots: [{ todoId: 't1', startAt: '2026-05-04T01:00:00.000Z' }] } }, '这条没撤成:它没能放回去'],
  ])('refuses %s and changes nothing', async (_name, initial, more, undo, text) => {
    const { runUndo, toastTexts, everything } = await setup(initial, more);
    const before = everything();
    expect(runUndo(undo)).toBe(false);
    await settle();
    expect(toastTexts()).toEqual([text]);
    expect(everything()).toBe(before);
  });

  it('a record that is there is undone and says so: the goal back from the trash, the fact under its own id, a habit patched', async () => {
    const { runUndo, toastTexts, goals, facts } = await setup({}, { goals: { goalTrash: [trashed(goal('g1'))], habits: [habit('h1')] }, memories: [fact('m702')] });
    expect(runUndo({ kind: 'goal', id: 'g1', op: 'restore' })).toBe(true);
    expect(runUndo({ kind: 'memory', id: 'm701', op: 'restore', patch: fact('m701') })).toBe(true);
    expect(runUndo({ kind: 'habit', id: 'h1', op: 'patch', patch: { title: '多喝水' } })).toBe(true);
    await settle();
    expect(toastTexts()).toEqual(['已撤销,从垃圾箱捡回来了', '已撤销,那条记忆放回去了', '已撤销,改回原来的样子']);
    expect(goals().goals.map((g) => g.id)).toEqual(['g1']);
    expect(goals().goalTrash).toEqual([]);
    expect(goals().habits[0].title).toBe('多喝水');
    expect(facts().map((f) => [f.id, f.text])).toEqual([['m701', '对花生过敏'], ['m702', '对花生过敏']]);
  });

  it('a record already back (brought back by hand or by sync) is not doubled, and the card may count as undone', async () => {
    const { runUndo, toastTexts, everything } = await setup({ todos: [todo('t1')] }, { goals: { goals: [goal('g1')] } });
    const before = everything();
    expect(runUndo({ kind: 'todo', id: 't1', op: 'restore' })).toBe(true);
    expect(runUndo({ kind: 'goal', id: 'g1', op: 'restore' })).toBe(true);
    await settle();
    expect(toastTexts()).toEqual(['这条待办已经在了,没有重复捡回', '这条已经在了,没有重复捡回']);
    expect(everything()).toBe(before);
  });
});
