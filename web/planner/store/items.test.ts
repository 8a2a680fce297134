import { describe, expect, it, vi } from 'vitest';
import { at, lastToast, loadStore, pressUndo, settle, shownToasts, type Kit } from './testKit';
import { fixedClockQuietConsole } from '../../testClock';

const T0 = new Date('2026-03-10T09:00:00+08:00').getTime();
let warn: ReturnType<typeof vi.spyOn>;

fixedClockQuietConsole(T0, (spy) => (warn = spy));

const state = (k: Kit) => k.S.useSchedule.get();
const chat = { kind: 'chat' as const, text: '明天下午三点开会', at: at('2026-03-10T08:59:00') };

describe('addDraft', () => {
  it('a to-do goes in front with defaults, and takes neither end nor all-day', async () => {
    const k = await loadStore({ events: [], todos: [{ id: 'old', title: 'old', priority: 'mid', done: false, activity: [] }] });
    const id = k.S.useSchedule.addDraft(
      { kind: 'todo', title: '交报告', dueAt: '2026-03-11T18:00:00+08:00', endAt: '2026-03-11T19:00:00+08:00', allDay: true, note: 'n' },
      chat,
    );
    expect(state(k).todos[0]).toEqual({
      id,
      title: '交报告',
      dueAt: at('2026-03-11T18:00:00'),
      priority: 'mid',
      done: false,
      note: 'n',
      source: chat,
      activity: [{ at: new Date(T0).toISOString(), text: '由对话创建' }],
    });
    k.S.useSchedule.addDraft({ kind: 'todo', title: 'g', priority: 'high', goalId: 'g7' });
    expect(state(k).todos[0]).toMatchObject({ priority: 'high', goalId: 'g7', activity: [{ text: '创建' }] });
    expect(shownToasts(k)).toEqual([]);
  });

  it.each([
    ['without a start: tonight 20:00', {}, at('2026-03-10T20:00:00'), undefined],
    ['all-day without a start: the start of today', { allDay: true }, at('2026-03-10T00:00:00'), true],
    ['all-day at 15:30: the start of that day', { allDay: true, startAt: '2026-03-12T15:30:00+08:00' }, at('2026-03-12T00:00:00'), true],
    ['at a given start', { startAt: '2026-03-12T15:30:00+08:00' }, at('2026-03-12T15:30:00'), undefined],
  ])('an event %s', async (_, draft, startAt, allDay) => {
    const k = await loadStore();
    const id = k.S.useSchedule.addDraft({ kind: 'event', title: '看牙', ...draft }, { kind: 'mini', at: at('2026-03-10T09:00:00') });
    const e = state(k).events.at(-1)!;
    expect(e).toMatchObject({ id, startAt, remindBeforeMin: 15, repeat: 'none', activity: [{ text: '由迷你条创建' }] });
    expect(e.allDay).toBe(allDay);
    expect(e).not.toHaveProperty('url');
  });

  it('an event takes the draft\'s lead, repeat and link, else the installed default lead', async () => {
    const k = await loadStore();
    const rules = await import('../schedule');
    rules.setDefaultLead(() => 30);
    k.S.useSchedule.addDraft({ kind: 'event', title: 'a', url: 'https://m.example/x', remindBeforeMin: 0, repeat: 'weekly' });
    k.S.useSchedule.addDraft({ kind: 'reminder', title: 'b' });
    expect(state(k).events).toMatchObject([
      { title: 'a', remindBeforeMin: 0, repeat: 'weekly', url: 'https://m.example/x' },
      { title: 'b', remindBeforeMin: 30, repeat: 'none' },
    ]);
  });
});

describe('subtasks', () => {
  const owners = { events: [{ id: 'e', title: 'E', startAt: at('2026-03-10T10:00:00'), remindBeforeMin: 15, repeat: 'none', activity: [] }], todos: [{ id: 't', title: 'T', priority: 'mid', done: false, activity: [] }], trash: [{ id: 'x', title: 'X', priority: 'mid', done: false, activity: [], deletedAt: at('2026-03-01T00:00:00') }] };
  const subs = (k: Kit, kind: 'event' | 'todo') => (kind === 'event' ? state(k).events[0] : state(k).todos[0]).subtasks ?? [];

  it.each(['event', 'todo'] as const)('on a %s: add trims and cuts at 200, toggle flips, remove undoes into place', async (kind) => {
    const k = await loadStore(owners);
    const id = kind === 'event' ? 'e' : 't';
    expect(k.S.useSchedule.addSubtask(kind, id, '   ')).toBeNull();
    const a = k.S.useSchedule.addSubtask(kind, id, '  买票  ')!;
    const b = k.S.useSchedule.addSubtask(kind, id, '长'.repeat(250))!;
    const c = k.S.useSchedule.addSubtask(kind, id, '订酒店')!;
    expect(subs(k, kind).map((s) => s.title)).toEqual(['买票', '长'.repeat(200), '订酒店']);
    k.S.useSchedule.toggleSubtask(kind, id, a);
    expect(subs(k, kind)[0]).toEqual({ id: a, title: '买票', done: true });
    expect(shownToasts(k)).toEqual([]);

    k.S.useSchedule.removeSubtask(kind, id, b);
    k.S.useSchedule.removeSubtask(kind, id, 'nope');
    expect(lastToast(k)).toMatchObject({ text: `已移除「${'长'.repeat(200)}」`, icon: 'undo' });
    await pressUndo(k);
    expect(subs(k, kind).map((s) => s.id)).toEqual([a, b, c]);
  });

  it('a removed subtask that is back already is not doubled by the undo', async () => {
    const k = await loadStore(owners);
    const a = k.S.useSchedule.addSubtask('todo', 't', 'a')!;
    const sub = subs(k, 'todo')[0];
    k.S.useSchedule.removeSubtask('todo', 't', a);
    k.S.useSchedule.updateTodo('t', { subtasks: [sub] });
    await pressUndo(k);
    expect(subs(k, 'todo')).toEqual([sub]);
  });

  it('a trashed to-do\'s subtasks are not edited; an unknown to-do is warned about', async () => {
    const k = await loadStore(owners);
    expect(k.S.useSchedule.addSubtask('todo', 'x', 'a')).toBeNull();
    expect(warn).not.toHaveBeenCalled();
    expect(k.S.useSchedule.addSubtask('todo', 'nope', 'a')).toBeNull();
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('[schedule] addSubtask:找不到待办 nope'));
  });
});

describe('slots', () => {
  const slot = (id: string, startAt: string, by: 'manual' | 'agent') => ({ id, todoId: 't', startAt, endAt: startAt, by });

  it('addSlot appends a manual slot by default; update and delete change it silently', async () => {
    const k = await loadStore();
    const id = k.S.useSchedule.addSlot('t', at('2026-03-10T10:00:00'), at('2026-03-10T11:00:00'));
    expect(state(k).slots).toEqual([{ id, todoId: 't', startAt: at('2026-03-10T10:00:00'), endAt: at('2026-03-10T11:00:00'), by: 'manual' }]);
    k.S.useSchedule.updateSlot(id, { done: true });
    expect(state(k).slots[0].done).toBe(true);
    k.S.useSchedule.deleteSlot(id);
    expect(state(k).slots).toEqual([]);
    expect(shownToasts(k)).toEqual([]);
  });

  it('restoreSlots adds only unknown ids and saves only when it added any', async () => {
    const k = await loadStore({ events: [], todos: [], slots: [slot('s1', at('2026-03-10T10:00:00'), 'manual')] });
    expect(k.S.useSchedule.restoreSlots([slot('s1', at('2026-03-10T10:00:00'), 'manual')])).toBe(0);
    await settle();
    expect(k.repo.sets).toEqual([]);
    expect(k.S.useSchedule.restoreSlots([slot('s2', at('2026-03-10T12:00:00'), 'agent'), slot('s2', at('2026-03-10T12:00:00'), 'agent')])).toBe(1);
    await settle();
    expect((k.repo.data.get('slots') as { id: string }[]).map((s) => s.id)).toEqual(['s1', 's2']);
  });

  it.each([
    ['by default only the assistant\'s', undefined, 1, ['m', 'other']],
    ['with an empty by every slot of the day', '', 2, ['other']],
  ])('clearSlotsOn removes %s', async (_, by, count, left) => {
    const k = await loadStore({
      events: [],
      todos: [],
      slots: [slot('m', at('2026-03-10T10:00:00'), 'manual'), slot('a', at('2026-03-10T23:00:00'), 'agent'), slot('other', at('2026-03-11T00:30:00'), 'agent')],
    });
    expect(k.S.useSchedule.clearSlotsOn(at('2026-03-10T12:00:00'), by)).toBe(count);
    expect(state(k).slots.map((s) => s.id)).toEqual(left);
    expect(k.S.useSchedule.clearSlotsOn(at('2026-03-20T12:00:00'))).toBe(0);
  });
});

describe('text limits of the records', () => {
  const ev = { id: 'e1', title: '周会', startAt: '2026-03-11T10:00:00+08:00', remindBeforeMin: 15, repeat: 'none', activity: [] };
  const td = { id: 't1', title: '交报告', priority: 'mid', done: false, activity: [] };

  it.each([
    ['a title of 201', { title: 'x'.repeat(201) }, '标题太长了:最多 200 个字,这次有 201 个字 —— 没有保存'],
    ['a place of 201', { title: 't', location: 'x'.repeat(201) }, '地点太长了:最多 200 个字,这次有 201 个字 —— 没有保存'],
    ['a note of 2001', { title: 't', note: 'x'.repeat(2001) }, '备注太长了:最多 2000 个字,这次有 2001 个字 —— 没有保存'],
  ])('refuses %s in a new item, an edited event and an edited to-do, and writes nothing', async (_, fields, text) => {
    const k = await loadStore({ events: [ev], todos: [td] });
    const before = JSON.stringify(state(k));
    expect(() => k.S.useSchedule.addDraft({ kind: 'event', ...fields })).toThrow(text);
    expect(() => k.S.useSchedule.addDraft({ kind: 'todo', ...fields })).toThrow(text);
    expect(() => k.S.useSchedule.updateEvent('e1', fields)).toThrow(text);
    expect(() => k.S.useSchedule.updateTodo('t1', fields)).toThrow(text);
    expect(JSON.stringify(state(k))).toBe(before);
  });

  it('takes texts right at the limits', async () => {
    const k = await loadStore({ events: [ev], todos: [td] });
    const full = { title: 'x'.repeat(200), location: 'y'.repeat(200), note: 'z'.repeat(2000) };
    const id = k.S.useSchedule.addDraft({ kind: 'event', ...full });
    expect(state(k).events.find((e) => e.id === id)).toMatchObject(full);
    k.S.useSchedule.updateTodo('t1', { title: full.title, note: full.note });
    expect(state(k).todos.find((t) => t.id === 't1')).toMatchObject({ title: full.title, note: full.note });
  });
});
