import { beforeAll, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { fakeKv } from '../../shell/store/fakeKv';
import { fixedClockQuietConsole } from '../../testClock';
import type { ReminderItem } from '../../planner/reminders/items';
import type { FocusRecord } from '../../planner/focus/model';
import type { MemoryFact, MemorySource, ScheduleRepo } from './types';
import { remindersOf } from './testReminders';

// Tuesday 2026-03-10 09:00 in Shanghai.
const T0 = new Date('2026-03-10T09:00:00+08:00').getTime();
const at = (local: string) => new Date(local + '+08:00').toISOString();

// The first load of the module graph is the slow part on a busy machine (most of a minute when
// every worker transforms at once): it happens once here, under its own budget, so each test's
// time-out covers only its own work.
beforeAll(async () => {
  await Promise.all([
    import('../../planner/store'),
    import('../../planner/goals'),
    import('./provenance'),
    import('../../shell/toast/toastStore'),
    import('./repo'),
  ]);
});
fixedClockQuietConsole(T0);

interface Loaded {
  repo: ScheduleRepo;
  S: typeof import('../../planner/store');
  G: typeof import('../../planner/goals');
  P: typeof import('./provenance');
  toasts: typeof import('../../shell/toast/toastStore');
  reminders: ReminderItem[];
  memory: MemoryFact[];
}

/** A memory store as small as the repository needs; `refuse` makes it drop every add. */
function memoryOf(facts: MemoryFact[], options: { refuse?: boolean } = {}): MemorySource {
  let n = 0;
  return {
    facts: () => facts,
    add(text, o) {
      if (options.refuse || !text.trim()) return;
      facts.unshift({ id: 'mnew' + ++n, text: text.trim(), createdAt: new Date().toISOString(), ...(o?.source ? { source: o.source } : {}) });
    },
    update(id, text) {
      const f = facts.find((x) => x.id === id);
      if (f && text.trim()) f.text = text.trim();
    },
    remove(id) {
      const i = facts.findIndex((x) => x.id === id);
      if (i >= 0) facts.splice(i, 1);
    },
  };
}

async function load(
  lists: Record<string, unknown> = {},
  o: { hydrate?: boolean; reminders?: ReminderItem[]; memory?: MemoryFact[]; refuseMemory?: boolean; focus?: FocusRecord[] } = {},
): Promise<Loaded> {
  vi.resetModules();
  const S = await import('../../planner/store');
  const G = await import('../../planner/goals');
  const P = await import('./provenance');
  const toasts = await import('../../shell/toast/toastStore');
  const { createScheduleRepo } = await import('./repo');
  if (o.hydrate !== false) await S.useSchedule.hydrate(fakeKv(lists));
  await G.hydrate(fakeKv({}));
  const reminders = o.reminders ?? [];
  const memory = o.memory ?? [];
  const repo = createScheduleRepo({
    reminders: remindersOf(reminders),
    memory: () => memoryOf(memory, { refuse: o.refuseMemory }),
    focusRecords: () => o.focus ?? [],
  });
  return { repo, S, G, P, toasts, reminders, memory };
}

const ev = (id: string, startAt: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: id,
  startAt,
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...extra,
});
const td = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: id, priority: 'mid', done: false, activity: [], ...extra });

describe('listUpcoming', () => {
  it('lists every occurrence of a daily event on each of seven days, with the occurrence times', async () => {
    const k = await load({ events: [ev('daily', at('2026-03-01T08:00:00'), { repeat: 'daily', endAt: at('2026-03-01T08:30:00') })] });
    const up = await k.repo.listUpcoming(7);
    expect(up.events.map((e) => e.startAt)).toEqual([10, 11, 12, 13, 14, 15, 16].map((d) => at(`2026-03-${d}T08:00:00`)));
    expect(up.events[0].endAt).toBe(at('2026-03-10T08:30:00'));
    expect(up.events[0].skippedOn).toEqual([]);
    expect(up).toMatchObject({ horizonDays: 7, truncated: false });
  });

  it('ninety days expand 62, list later one-off events as stored and say a repeating event goes on', async () => {
    const k = await load({
      events: [ev('weekly', at('2026-03-03T10:00:00'), { repeat: 'weekly' }), ev('far', at('2026-05-30T10:00:00')), ev('beyond', at('2026-07-01T10:00:00'))],
      todos: [td('open'), td('closed', { done: true })],
    });
    const up = await k.repo.listUpcoming(90);
    expect(up.horizonDays).toBe(62);
    expect(up.truncated).toBe(true);
    const ids = up.events.map((e) => e.id);
    expect(ids.filter((id) => id === 'weekly')).toHaveLength(9);
    expect(ids).toContain('far');
    expect(ids).not.toContain('beyond');
    expect(up.todos.map((t) => t.id)).toEqual(['open']);
  });

  it('is not truncated when only one-off events lie beyond the expanded days', async () => {
    const k = await load({ events: [ev('far', at('2026-05-30T10:00:00'))] });
    expect(await k.repo.listUpcoming(90)).toMatchObject({ horizonDays: 62, truncated: false });
  });

  it('a negative span lists no events but still the open to-dos', async () => {
    const k = await load({ events: [ev('e', at('2026-03-10T10:00:00'))], todos: [td('t')] });
    expect(await k.repo.listUpcoming(-3)).toMatchObject({ events: [], horizonDays: 0, truncated: false, todos: [{ id: 't' }] });
  });
});

describe('reading and writing records', () => {
  it('getById tells "not loaded" from "not found", and finds trashed to-dos', async () => {
    expect(await (await load({}, { hydrate: false })).repo.getById('event', 'x')).toEqual({ status: 'error' });
    const k = await load({ events: [ev('e1', at('2026-03-10T10:00:00'))], trash: [{ ...td('t1'), deletedAt: at('2026-03-09T10:00:00') }] });
    expect(await k.repo.getById('event', 'e1')).toMatchObject({ status: 'found', item: { id: 'e1', skippedOn: [] } });
    expect(await k.repo.getById('todo', 't1')).toMatchObject({ status: 'found', item: { id: 't1', priority: 'mid' } });
    expect(await k.repo.getById('event', 't1')).toEqual({ status: 'not-found' });
  });

  it('creations carry the chat source while a turn runs, and none between turns', async () => {
    const k = await load();
    k.P.setProvenance({ text: '明天十点开会', sessionId: 's1', sessionTitle: '周会' });
    const made = await k.repo.createEvent({ title: '开会', startAt: '2026-03-11T10:00:00+08:00' });
    expect(made).toMatchObject({ ok: true, row: { title: '开会', source: { kind: 'chat', text: '明天十点开会', sessionId: 's1', sessionTitle: '周会', at: new Date(T0).toISOString() } } });
    k.P.setProvenance(null);
    const todo = await k.repo.createTodo({ title: '买牛奶' });
    expect(todo.ok && todo.row.source).toBeUndefined();
    const reminder = await k.repo.setReminder({ title: '吃药', startAt: '2026-03-10T21:00:00+08:00' });
    expect(k.S.useSchedule.get().events.find((e) => e.id === reminder)).toMatchObject({ remindBeforeMin: 0, title: '吃药' });
  });

  it('writes on missing records answer not-found and change nothing', async () => {
    const k = await load({ events: [ev('e1', at('2026-03-10T10:00:00'))], todos: [td('t1')] });
    const before = JSON.stringify(k.S.useSchedule.get());
    for (const outcome of [
      await k.repo.updateEvent('nope', { title: 'x' }),
      await k.repo.deleteEvent('nope'),
      await k.repo.updateTodo('nope', { title: 'x' }),
      await k.repo.completeTodo('nope'),
      await k.repo.deleteTodo('nope'),
      await k.repo.restoreTodo('nope'),
      await k.repo.updateSlot('nope', {}),
      await k.repo.deleteSlot('nope'),
      await k.repo.updateGoal('nope', {}),
      await k.repo.checkInHabit('nope'),
      await k.repo.removeGoalOrHabit('habit', 'nope'),
      await k.repo.restoreGoalOrHabit('goal', 'nope'),
    ]) {
      expect(outcome).toEqual({ ok: false, why: 'not-found' });
    }
    expect(JSON.stringify(k.S.useSchedule.get())).toBe(before);
  });

  it('updates answer the stored record after the change; completing stamps doneAt once', async () => {
    const k = await load({ events: [ev('e1', at('2026-03-10T10:00:00'))], todos: [td('t1')] });
    expect(await k.repo.updateEvent('e1', { location: '三楼' })).toMatchObject({ ok: true, row: { id: 'e1', location: '三楼' } });
    const done = await k.repo.completeTodo('t1');
    expect(done).toMatchObject({ ok: true, row: { done: true, doneAt: new Date(T0).toISOString() } });
    vi.advanceTimersByTime(60_000);
    expect(await k.repo.completeTodo('t1')).toMatchObject({ row: { doneAt: new Date(T0).toISOString() } });
  });

  it('deleting a to-do sends it to the trash without a toast, and restoring brings it back', async () => {
    const k = await load({ todos: [td('t1')] });
    expect(await k.repo.deleteTodo('t1')).toMatchObject({ ok: true, row: { id: 't1', deletedAt: new Date(T0).toISOString() } });
    expect(get(k.toasts.toasts)).toEqual([]);
    expect(await k.repo.restoreTodo('t1')).toMatchObject({ ok: true, row: { id: 't1' } });
    expect(k.S.useSchedule.get().todos.map((t) => t.id)).toEqual(['t1']);
  });

  it('deleting an event answers the removed record, with no toast and no undo entry of its own (the receipt has the one undo)', async () => {
    const k = await load({ events: [ev('e1', at('2026-03-10T10:00:00'))] });
    const { latestUndoable } = await import('../../shell/toast/undoHistory');
    expect(await k.repo.deleteEvent('e1')).toMatchObject({ ok: true, row: { id: 'e1' } });
    expect(k.S.useSchedule.get().events).toEqual([]);
    expect(get(k.toasts.toasts)).toEqual([]);
    expect(latestUndoable(0)).toBeNull();
  });

  it('slots are listed with their to-do titles, trashed to-dos included, by start', async () => {
    const k = await load({
      todos: [td('t1', { title: '写报告' })],
      trash: [{ ...td('t2', { title: '旧事' }), deletedAt: at('2026-03-09T10:00:00') }],
      slots: [
        { id: 's2', todoId: 't2', startAt: at('2026-03-10T15:00:00'), endAt: at('2026-03-10T16:00:00'), by: 'agent' },
        { id: 's1', todoId: 't1', startAt: at('2026-03-10T09:00:00'), endAt: at('2026-03-10T10:00:00'), by: 'manual' },
        { id: 's3', todoId: 'gone', startAt: at('2026-03-12T09:00:00'), endAt: at('2026-03-12T10:00:00'), by: 'agent' },
      ],
    });
    expect((await k.repo.listSlots('2026-03-10')).map((s) => [s.id, s.todoTitle])).toEqual([
      ['s1', '写报告'],
      ['s2', '旧事'],
    ]);
    const range = await k.repo.listSlotsRange('2026-03-10', '2026-03-12');
    expect(range.map((s) => s.id)).toEqual(['s1', 's2', 's3']);
    expect(range[2]).not.toHaveProperty('todoTitle');
    expect(await k.repo.clearSlots('2026-03-10')).toBe(1);
    expect(await k.repo.deleteSlot('s1')).toMatchObject({ ok: true, row: { id: 's1', todoTitle: '写报告' } });
  });
});

describe('goals and habits', () => {
  it('a goal without target is refused; one whose linked to-dos are all done reads done at the latest of them', async () => {
    const k = await load();
    expect(await k.repo.createGoal({ title: '跑半马' })).toEqual({ ok: false, why: 'no-target' });
    const made = await k.repo.createGoal({ title: '跑半马', targetNote: '跑完 21 公里' });
    expect(made.ok).toBe(true);
    const id = made.ok ? made.row.id : '';
    k.S.useSchedule.applySync({
      todos: [
        td('a', { goalId: id, done: true, doneAt: at('2026-03-08T10:00:00') }) as never,
        td('b', { goalId: id, done: true, doneAt: at('2026-03-09T10:00:00') }) as never,
      ],
    });
    expect((await k.repo.listGoals())[0]).toMatchObject({ id, doneAt: at('2026-03-09T10:00:00') });
  });

  it('a check-in reports the store answer and whether the count changed', async () => {
    const k = await load();
    const h = await k.repo.createHabit({ title: '喝水', cadence: { per: 'day', times: 1 } });
    const id = h.ok ? h.row.id : '';
    expect(await k.repo.checkInHabit(id)).toMatchObject({ ok: true, wrote: 'wrote', changed: true, row: { checkIns: ['2026-03-10'] } });
    expect(await k.repo.checkInHabit(id)).toMatchObject({ ok: true, wrote: 'satisfied', changed: false });
    expect(await k.repo.undoCheckInHabit(id)).toMatchObject({ ok: true, undone: 'undone', changed: true });
    expect(await k.repo.removeGoalOrHabit('habit', id)).toMatchObject({ ok: true, row: { id } });
    expect(await k.repo.listHabits()).toEqual([]);
    expect(await k.repo.restoreGoalOrHabit('habit', id)).toMatchObject({ ok: true, row: { id } });
  });
});

describe('focusStats', () => {
  const rec = (id: string, startAt: string, minutes: number, extra: Partial<FocusRecord> = {}): FocusRecord => ({
    id,
    startAt: at(startAt),
    endAt: new Date(Date.parse(at(startAt)) + minutes * 60_000 + 30_000).toISOString(),
    endedBy: 'done',
    mode: 'pomodoro',
    pausedMs: 0,
    ...extra,
  });

  it('sums whole minutes, counts finished pomodoros, names deleted to-dos and ignores future records', async () => {
    const focus = [
      rec('f1', '2026-03-10T07:00:00', 25, { todoId: 't1' }),
      rec('f2', '2026-03-10T08:00:00', 10, { todoId: 'gone', endedBy: 'stopped' }),
      rec('f3', '2026-03-10T08:20:00', 5, { mode: 'stopwatch' }),
      rec('f4', '2026-03-10T23:00:00', 25),
      rec('f5', '2026-03-08T07:00:00', 25, { todoId: 't1' }),
    ];
    const k = await load({ todos: [td('t1', { title: '写报告' })] }, { focus });
    expect(await k.repo.focusStats({ kind: 'today' })).toEqual({
      totalMinutes: 41,
      pomodoros: 1,
      byTodo: [
        { title: '写报告', minutes: 25 },
        { title: '已删除的待办', minutes: 10 },
      ],
      unlinked: 5,
      lastDay: '2026-03-10',
    });
    expect(await k.repo.focusStats({ from: '2026-03-01', to: '2026-03-09' })).toMatchObject({ totalMinutes: 25, lastDay: '2026-03-10' });
  });
});

describe('reminders', () => {
  const item = (id: string, state: ReminderItem['state'], extra: Partial<ReminderItem> = {}): ReminderItem => ({
    id,
    kind: 'event',
    title: id,
    fireAt: T0,
    state,
    ...extra,
  });

  it.each([
    ['an item already done answers collected with its note', [item('ev:e1:2026-03-10', 'done', { refId: 'e1', note: '已收起' })], 'ev:e1:2026-03-10', { ok: true, collected: true, note: '已收起' }],
    ['a done item without note answers the fixed text', [item('ev:e1:2026-03-10', 'done', { refId: 'e1' })], 'ev:e1:2026-03-10', { ok: true, collected: true, note: '这条今天不再提醒了' }],
    ['an event id whose today item is done does not resolve', [item('ev:e1:2026-03-10', 'done', { refId: 'e1' })], 'e1', { ok: false }],
    ['an event id whose today item is skipped does not resolve', [item('ev:e1:2026-03-10', 'skipped', { refId: 'e1' })], 'e1', { ok: false }],
    ['an event id of yesterday only does not resolve', [item('ev:e1:2026-03-09', 'pending', { refId: 'e1' })], 'e1', { ok: false }],
    ['an event id finds today’s open item', [item('ev:e1:2026-03-10', 'fired', { refId: 'e1' })], 'e1', { ok: true, minutes: 15 }],
  ])('snooze: %s', async (_name, reminders, id, expected) => {
    const k = await load({}, { reminders });
    expect(await k.repo.snoozeReminder(id, 15)).toEqual(expected);
  });

  it('cancel dismisses with the note; restore finds today’s item of the reference', async () => {
    const k = await load({}, { reminders: [item('ev:e1:2026-03-10', 'pending', { refId: 'e1' })] });
    expect(await k.repo.cancelReminder('nothing')).toBe(false);
    expect(await k.repo.cancelReminder('e1')).toBe(true);
    expect(k.reminders[0]).toMatchObject({ state: 'done', note: '已取消' });
    expect(await k.repo.restoreReminder('e1')).toBe(true);
    expect(await k.repo.restoreReminder('nothing')).toBe(false);
  });
});

describe('memory', () => {
  const facts = (): MemoryFact[] => [
    { id: 'm3', text: '叫我小周', createdAt: at('2026-03-09T10:00:00') },
    { id: 'm2', text: 'Likes Tea', createdAt: at('2026-03-08T10:00:00'), source: { at: at('2026-03-08T12:00:00'), kind: 'observed' } },
    { id: 'm1', text: '妈妈生日 5 月', createdAt: at('2026-03-01T10:00:00') },
  ];

  it('search keeps store order, matches literally without folding case, and counts', async () => {
    const k = await load({}, { memory: facts() });
    expect((await k.repo.searchMemory('', 2)).map((h) => h.id)).toEqual(['m3', 'm2']);
    expect(await k.repo.searchMemory('Tea', 8)).toEqual([{ id: 'm2', text: 'Likes Tea', kind: 'observed', at: at('2026-03-08T12:00:00') }]);
    expect(await k.repo.searchMemory('tea', 8)).toEqual([]);
    expect(await k.repo.countMemory()).toBe(3);
  });

  it('add answers the new fact’s id and stamps the source kind', async () => {
    const k = await load({}, { memory: facts() });
    const id = await k.repo.addMemory('早上七点起', 'observed');
    expect(id).toBe('mnew1');
    expect(k.memory[0]).toMatchObject({ id, source: { at: new Date(T0).toISOString(), kind: 'observed' } });
  });

  it('an add the store refuses answers no id, never the id of an older fact', async () => {
    const k = await load({}, { memory: facts(), refuseMemory: true });
    expect(await k.repo.addMemory('早上七点起')).toBe('');
    const blank = await load({}, { memory: facts() });
    expect(await blank.repo.addMemory('   ')).toBe('');
  });

  it('update, delete and get work on existing facts only', async () => {
    const k = await load({}, { memory: facts() });
    expect(await k.repo.updateMemory('m3', '叫我周周')).toMatchObject({ ok: true, row: { id: 'm3', text: '叫我周周' } });
    expect(await k.repo.updateMemory('zz', 'x')).toEqual({ ok: false, why: 'not-found' });
    const got = await k.repo.getMemory('m1');
    expect(got).toMatchObject({ id: 'm1', text: '妈妈生日 5 月', snapshot: { id: 'm1', createdAt: at('2026-03-01T10:00:00') } });
    expect(await k.repo.deleteMemory('m1')).toMatchObject({ ok: true, row: { id: 'm1' } });
    expect(await k.repo.getMemory('m1')).toBeNull();
  });

  it('without a memory store, reading fails instead of claiming there are no facts', async () => {
    vi.resetModules();
    const { createScheduleRepo } = await import('./repo');
    const repo = createScheduleRepo();
    await expect(repo.searchMemory('', 8)).rejects.toThrow('记忆库还没接上');
    await expect(repo.addMemory('x')).rejects.toThrow();
  });
});
