import { describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { fakeKv, type FakeKv } from '../../shell/store/fakeKv';
import { fixedClockQuietConsole } from '../../testClock';

// The store, its id counter and the toasts are module-wide: every test loads them fresh.
const T0 = new Date('2026-03-10T09:00:00+08:00').getTime();
let G: typeof import('./index');
let toastApi: typeof import('../../shell/toast/toastStore');
let repo: FakeKv;
let warn: ReturnType<typeof vi.spyOn>;

async function load(stored?: unknown, hydrate = true) {
  vi.resetModules();
  G = await import('./index');
  toastApi = await import('../../shell/toast/toastStore');
  repo = fakeKv(stored === undefined ? {} : { goals: stored });
  if (hydrate) await G.hydrate(repo);
}
const state = () => get(G.goalsState);
const shown = () => get(toastApi.toasts);
const lastToast = () => shown().at(-1)!;
const settle = () => vi.advanceTimersByTimeAsync(0);
const stored = () => repo.data.get('goals') as import('./model').GoalsDocument;
const goal = (title: string) => G.addGoal({ title, targetNote: '做到为止' })!;
const daily = (times = 1, checkIns: string[] = []) => G.addHabit({ title: '喝水', cadence: { per: 'day', times }, checkIns });

fixedClockQuietConsole(T0, (spy) => (warn = spy));

describe('hydrate and saving', () => {
  it('an absent document is saved empty at once', async () => {
    await load();
    await settle();
    expect(state().hydrated).toBe(true);
    expect(stored()).toEqual({ goals: [], goalTrash: [], habits: [], habitTrash: [] });
  });

  it('installs the stored lists, an absent one as empty, without saving', async () => {
    await load({ goals: [{ id: 'g1', title: 'a', targetNote: 'b', createdAt: '' }], habits: 'bad' });
    await settle();
    expect(state()).toMatchObject({ goals: [{ id: 'g1' }], habits: [], goalTrash: [], habitTrash: [] });
    expect(repo.sets).toEqual([]);
  });

  it('a failed read leaves the store read-only until the next start', async () => {
    await load({ goals: [] }, false);
    repo.failGet = true;
    await G.hydrate(repo);
    expect(console.error).toHaveBeenCalledWith('[goals] 读取失败,本次进入只读', expect.any(Error));
    repo.failGet = false;
    await G.hydrate(repo);
    expect(state().hydrated).toBe(false);
    goal('跑步');
    await G.flushGoals();
    expect(warn).toHaveBeenCalledWith('[goals] 还没读完就想写,已拦下');
    expect(repo.sets).toEqual([]);
    expect(shown()).toEqual([]);
  });

  it('a failed write is logged and rejects the flush', async () => {
    await load({});
    repo.failSet = true;
    goal('跑步');
    await expect(G.flushGoals()).rejects.toThrow('disk full');
    expect(console.error).toHaveBeenCalledWith('[goals] 目标保存失败', expect.any(Error));
    expect(state().goals).toHaveLength(1);
  });

  it('applySync installs the lists and resolves once they are written', async () => {
    await load({});
    const doc = { goals: [{ id: 'g7', title: 'x', targetNote: 'y', createdAt: '' }], goalTrash: [], habits: [], habitTrash: [] };
    await G.applySync(doc);
    expect(stored()).toEqual(doc);
    expect(state().goals).toEqual(doc.goals);
  });
});

describe('goals', () => {
  it('a goal without deadline or criterion is refused and nothing is stored', async () => {
    await load({});
    expect(G.addGoal({ title: '变瘦' })).toBeNull();
    await settle();
    expect(state().goals).toEqual([]);
    expect(repo.sets).toEqual([]);
    expect(G.GOAL_ISSUE_TEXT[G.validateGoal({ title: '变瘦' })!]).toBe('再给一个「怎么算做到了」—— 期限,或者一句达成判定');
  });

  it('new goals go first; ids pass over numbers in use by either kind', async () => {
    const seed = T0 % 100000;
    await load({ habits: [{ id: `h${seed + 1}`, title: 'x', cadence: { per: 'day', times: 1 }, checkIns: [], createdAt: '' }], goalTrash: [{ id: `g${seed + 2}`, title: 'y', createdAt: '', deletedAt: '' }] });
    const a = goal('一');
    const b = goal('二');
    expect([a, b]).toEqual([`g${seed + 3}`, `g${seed + 4}`]);
    expect(state().goals.map((g) => g.title)).toEqual(['二', '一']);
    expect(state().goals[0].createdAt).toBe(new Date(T0).toISOString());
    expect(shown()).toEqual([]);
  });

  it.each([
    ['to the front', 'g3', 'g1', ['g3', 'g1', 'g2']],
    ['to the end without a target', 'g1', null, ['g2', 'g3', 'g1']],
    ['to the end with an unknown target', 'g1', 'g9', ['g2', 'g3', 'g1']],
  ])('reorder %s', async (_name, id, beforeId, order) => {
    await load({ goals: ['g1', 'g2', 'g3', 'g4'].map((x) => ({ id: x, title: x, targetNote: 'y', createdAt: '', ...(x === 'g4' ? { archivedAt: 'z' } : {}) })) });
    G.reorderGoal(id, beforeId);
    const ranked = [...state().goals].filter((g) => g.manualRank != null).sort((a, b) => a.manualRank! - b.manualRank!);
    expect(ranked.map((g) => g.id)).toEqual(order);
    expect(state().goals.find((g) => g.id === 'g4')).not.toHaveProperty('manualRank');
  });

  it('reorder leaves an unchanged order, an archived goal and a reached goal unsaved', async () => {
    await load({ goals: ['g1', 'g2', 'g3'].map((x) => ({ id: x, title: x, targetNote: 'y', createdAt: '', ...(x === 'g3' ? { archivedAt: 'z' } : {}) })) });
    G.setGoalTodosSource(() => [{ goalId: 'g2', done: true }]);
    await settle();
    G.reorderGoal('g1', 'g2');
    G.reorderGoal('g3', 'g1');
    G.reorderGoal('g2', 'g1');
    G.reorderGoal('g1');
    await settle();
    expect(repo.sets).toEqual([]);
  });

  it('archive sets and clears archivedAt', async () => {
    await load({});
    const id = goal('跑步');
    G.archive('goal', id, true);
    expect(state().goals[0].archivedAt).toBe(new Date(T0).toISOString());
    G.archive('goal', id, false);
    expect(state().goals[0]).not.toHaveProperty('archivedAt');
  });
});

describe('check-ins', () => {
  it('a twice-a-day habit takes two check-ins today, then is satisfied', async () => {
    await load({});
    const id = daily(2);
    expect(G.checkIn(id)).toBe('wrote');
    expect(G.checkIn(id)).toBe('wrote');
    expect(G.checkIn(id)).toBe('satisfied');
    await settle();
    expect(stored().habits[0].checkIns).toEqual(['2026-03-10', '2026-03-10']);
  });

  it('a weekly habit with its three check-ins is satisfied all week', async () => {
    await load({});
    const id = G.addHabit({ title: '跑步', cadence: { per: 'week', times: 3 }, checkIns: ['2026-03-11', '2026-03-09', '2026-03-10'] });
    expect(G.checkIn(id, '2026-03-10')).toBe('satisfied');
    const h = state().habits[0];
    expect(h.checkIns).toEqual(['2026-03-09', '2026-03-10', '2026-03-11']);
    expect(['2026-03-12', '2026-03-13'].map((d) => G.pendingToday(h, d))).toEqual([false, false]);
  });

  it.each([
    ['tomorrow', '2026-03-11', {}, 'future'],
    ['tomorrow restored', '2026-03-11', { restore: true }, 'wrote'],
    ['a satisfied day restored', '2026-03-09', { restore: true }, 'wrote'],
    ['a satisfied day', '2026-03-09', {}, 'satisfied'],
  ])('%s gives %s', async (_name, day, options, result) => {
    await load({});
    const id = daily(1, ['2026-03-09']);
    expect(G.checkIn(id, day, options)).toBe(result);
  });

  it('unknown habits are not found', async () => {
    await load({});
    expect(G.checkIn('h1')).toBe('not-found');
    expect(G.undoCheckIn('h1')).toBe('not-found');
  });

  it('undoCheckIn takes away one check-in of the day', async () => {
    await load({});
    const id = daily(3, ['2026-03-09', '2026-03-10', '2026-03-10']);
    expect(G.undoCheckIn(id, '2026-03-08')).toBe('nothing-there');
    expect(G.undoCheckIn(id)).toBe('undone');
    expect(state().habits[0].checkIns).toEqual(['2026-03-09', '2026-03-10']);
  });
});

describe('trash', () => {
  it('remove shows the label with 删了; restoring dismisses that toast', async () => {
    await load({});
    const id = goal('跑半马');
    G.remove('goal', id);
    expect(state().goals).toEqual([]);
    expect(state().goalTrash[0]).toMatchObject({ id, deletedAt: new Date(T0).toISOString() });
    expect(lastToast()).toMatchObject({ text: '「跑半马」删了', icon: 'undo', key: `remove:goal:${id}`, actions: [{ label: '撤销', undo: true }] });
    G.restore('goal', id);
    expect(shown()).toEqual([]);
    expect(state().goalTrash).toEqual([]);
    expect(state().goals[0]).not.toHaveProperty('deletedAt');
  });

  it('the remove toast undo restores the record to the front', async () => {
    await load({});
    const a = daily();
    daily();
    G.remove('habit', a);
    await lastToast().actions[0].onAction();
    expect(state().habits[0].id).toBe(a);
    await settle();
    expect(stored().habitTrash).toEqual([]);
  });

  it('purge dismisses the remove toast; its undo puts the entry back in the trash', async () => {
    await load({});
    const id = daily(1, ['2026-03-10']);
    G.remove('habit', id);
    G.purge('habit', id);
    expect(state().habitTrash).toEqual([]);
    expect(shown().map((t) => t.key)).toEqual([`purge:habit:${id}`]);
    expect(lastToast()).toMatchObject({ text: '「喝水」已从垃圾箱删掉', icon: 'undo' });
    await lastToast().actions[0].onAction();
    expect(state().habitTrash).toMatchObject([{ id }]);
    await settle();
    expect(stored().habitTrash).toMatchObject([{ id }]);
  });

  it('a corrupt title is named by its id', async () => {
    await load({ goals: [{ id: 'g5', title: 7, createdAt: '' }] });
    G.remove('goal', 'g5');
    expect(lastToast().text).toBe('一条读不出来的记录(id g5,标题不是一段文字(number:7))删了');
  });

  it.each([
    ['a habit with check-ins goes to the trash with a toast', ['2026-03-10'], 1, 1],
    ['a habit without check-ins is deleted quietly', [], 0, 0],
  ])('undoCreate: %s', async (_name, checkIns, trashed, toasts) => {
    await load({});
    const id = daily(1, checkIns);
    G.undoCreate('habit', id);
    expect(state().habits).toEqual([]);
    expect(state().habitTrash).toHaveLength(trashed);
    expect(shown()).toHaveLength(toasts);
  });

  it('undoCreate deletes a goal outright', async () => {
    await load({});
    G.undoCreate('goal', goal('x'));
    expect(state().goals).toEqual([]);
    expect(state().goalTrash).toEqual([]);
  });
});

it('the habit draft is taken once', async () => {
  await load({});
  G.setHabitDraft('每天读书');
  expect(G.takeHabitDraft()).toBe('每天读书');
  expect(G.takeHabitDraft()).toBeNull();
});
