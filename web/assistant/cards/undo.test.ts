// The undo runner over the schedule store: each undo record's store call and its toast, and the
// deleted event that comes back with its own id and links, or without the fields that no longer hold.
import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { loadStore, settle, type Kit } from '../../planner/store/testKit';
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

async function setup(initial: Record<string, unknown> = {}) {
  const k = await loadStore(initial);
  const { runUndo } = await import('./undo');
  const run = async (u: UndoAction) => {
    runUndo(u);
    await settle();
  };
  const toastTexts = () => get(k.toasts.toasts).map((t) => t.text);
  return { k, run, toastTexts };
}
const state = (k: Kit) => k.S.useSchedule.get();

describe('runUndo', () => {
  it.each<[string, Record<string, unknown>, UndoAction, string[], (k: Kit) => unknown, unknown]>([
    ['removes a created event', { events: [event('e1')] }, { kind: 'event', id: 'e1', op: 'remove' }, ['已撤销创建'], (k) => state(k).events.length, 0],
    ['says nothing when the event is gone already', { events: [] }, { kind: 'event', id: 'e1', op: 'remove' }, [], (k) => state(k).events.length, 0],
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
});
