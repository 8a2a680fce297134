import { get } from 'svelte/store';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { loadTools, warmTools } from './testPorts';

// Saturday 2026-09-05 09:00 in Shanghai.
const T0 = new Date('2026-09-05T09:00:00+08:00').getTime();
fixedClockQuietConsole(T0);
beforeAll(warmTools);

const habits = (checkIns: string[] = []) => ({
  goals: [{ id: 'g1', title: '跑半马', targetAt: '2026-12-01', createdAt: '2026-08-01T00:00:00.000Z' }],
  goalTrash: [{ id: 'g2', title: '学吉他', targetNote: '弹一首', createdAt: '2026-08-01T00:00:00.000Z', deletedAt: '2026-09-01T00:00:00.000Z' }],
  habits: [{ id: 'h1', title: '喝水', cadence: { per: 'day', times: 1 }, checkIns, createdAt: '2026-08-01T00:00:00.000Z' }],
  habitTrash: [],
});

describe('goal tool', () => {
  it.each([
    [{ action: 'create', kind: 'goal', title: '  ' }, '缺少 title,建不了'],
    [{ action: 'update', kind: 'habit', id: 'h1', title: '多喝水' }, '改习惯这儿做不了 —— 让他去「习惯」那一页改'],
    [{ action: 'update', kind: 'goal' }, '缺少 id,无法定位要改的目标;先用 action=query 查'],
    [{ action: 'update', kind: 'goal', id: 'g1', title: '', note: '  ', targetNote: ' ' }, '(没改:这次没给要改的内容'],
    [{ action: 'update', kind: 'goal', id: 'g1' }, '(没改:这次没给要改的内容'],
    [{ action: 'remove', kind: 'goal' }, '缺少 id,无法定位要删掉的那一条;先用 action=query 查'],
    [{ action: 'restore', kind: 'habit' }, '缺少 id,无法定位要捡回来的那一条;先用 action=query 查'],
    [{ action: 'checkIn', kind: 'goal', id: 'g1' }, '打卡只对习惯,目标没有打卡这件事'],
    [{ action: 'undoCheckIn', kind: 'habit' }, '缺少 id,无法定位要打卡的习惯;先用 action=query 查'],
  ])('%j is a protocol error and nothing changes', async (args, text) => {
    const k = await loadTools({ goals: habits() });
    const stored = () => JSON.stringify(get(k.G.goalsState));
    const before = stored();
    const r = await k.run('goal', args);
    expect(r.details).toMatchObject({ error: true, protocol: true });
    expect(k.text(r).startsWith(text), k.text(r)).toBe(true);
    expect(stored()).toBe(before);
  });

  it('query lists ids and titles, or says there is none', async () => {
    const k = await loadTools({ goals: habits() });
    const goals = await k.run('goal', { action: 'query', kind: 'goal' });
    expect(k.text(goals)).toBe('[id=g1] 跑半马');
    expect(goals.details.display).toEqual({ kind: 'goal', action: 'query', title: '目标' });
    const none = await loadTools();
    expect(none.text(await none.run('goal', { action: 'query', kind: 'habit' }))).toBe('一个习惯都还没有');
  });

  it('a goal without an end is not created and the model is told to ask on', async () => {
    const k = await loadTools();
    const r = await k.run('goal', { action: 'create', kind: 'goal', title: '变得更好' });
    expect(r.details).toEqual({ error: true, userMessage: '还差一样:这个目标到什么时候、或者怎样算做到了?' });
    expect(k.text(r)).toContain('targetAt');
    expect(await k.repo.listGoals()).toEqual([]);
  });

  it('a goal with a deadline and a habit with its cadence are created', async () => {
    const k = await loadTools();
    const g = await k.run('goal', { action: 'create', kind: 'goal', title: '跑半马', targetAt: '2026-12-01' });
    expect(k.text(g)).toBe('记下了目标「跑半马」');
    expect(g.details.display).toEqual({ kind: 'goal', action: 'create', title: '跑半马', undoable: false });
    expect((await k.repo.listGoals())[0]).toMatchObject({ id: g.details.id, targetAt: '2026-12-01' });
    const h = await k.run('goal', { action: 'create', kind: 'habit', title: '读书', cadencePer: 'week', cadenceTimes: 3 });
    expect(k.text(h)).toBe('记下了习惯「读书」');
    expect((await k.repo.listHabits())[0]).toMatchObject({ title: '读书', cadence: { per: 'week', times: 3 } });
  });

  it.each(['2026-12-01T00:00:00+08:00', '2026-02-30', '下个月'])('a deadline %s that is not a plain calendar day is refused', async (targetAt) => {
    const k = await loadTools({ goals: habits() });
    const created = await k.run('goal', { action: 'create', kind: 'goal', title: '跑全马', targetAt });
    expect(created.details).toEqual({ error: true, userMessage: '期限没写清楚,这个目标没记上' });
    const updated = await k.run('goal', { action: 'update', kind: 'goal', id: 'g1', targetAt });
    expect(updated.details.error).toBe(true);
    expect((await k.repo.listGoals()).map((g) => [g.title, g.targetAt])).toEqual([['跑半马', '2026-12-01']]);
  });

  it('update writes the given fields and marks done; an unknown id is not found', async () => {
    const k = await loadTools({ goals: habits() });
    const r = await k.run('goal', { action: 'update', kind: 'goal', id: 'g1', title: '跑全马', done: true });
    expect(k.text(r)).toBe('改好了「跑全马」');
    expect((await k.repo.listGoals())[0]).toMatchObject({ title: '跑全马', doneAt: new Date(T0).toISOString() });
    await k.run('goal', { action: 'update', kind: 'goal', id: 'g1', done: false });
    expect((await k.repo.listGoals())[0].doneAt).toBeUndefined();
    const missing = await k.run('goal', { action: 'update', kind: 'goal', id: 'g9', title: 'x' });
    expect(missing.details).toEqual({ error: true, userMessage: '没找到那个目标 —— 什么都没动' });
  });

  it('blank texts in an update are fields not given: the goal keeps its name and its end', async () => {
    const k = await loadTools({ goals: habits() });
    const r = await k.run('goal', { action: 'update', kind: 'goal', id: 'g1', title: '', targetNote: '  ', note: '每周三次' });
    expect(k.text(r)).toBe('改好了「跑半马」');
    expect((await k.repo.listGoals())[0]).toMatchObject({ title: '跑半马', targetAt: '2026-12-01', note: '每周三次' });
    expect((await k.repo.listGoals())[0]).not.toHaveProperty('targetNote');
  });

  it('an update that would leave a goal without an end is refused and writes nothing', async () => {
    const legacy = { ...habits(), goals: [{ id: 'g3', title: '变得更好', createdAt: '2026-08-01T00:00:00.000Z' }] };
    const k = await loadTools({ goals: legacy });
    const before = JSON.stringify(await k.repo.listGoals());
    const r = await k.run('goal', { action: 'update', kind: 'goal', id: 'g3', title: '变得更好一点', done: true });
    expect(r.details).toEqual({ error: true, userMessage: '这样改完目标就没有终点了,没改 —— 它到什么时候、或者怎样算做到了?' });
    expect(k.text(r)).toContain('什么都没改');
    expect(JSON.stringify(await k.repo.listGoals())).toBe(before);
    const fixed = await k.run('goal', { action: 'update', kind: 'goal', id: 'g3', targetNote: '每天读书' });
    expect(k.text(fixed)).toBe('改好了「变得更好」');
    expect((await k.repo.listGoals())[0]).toMatchObject({ targetNote: '每天读书' });
  });

  it('remove puts the goal in the trash with an undo that restores it; restore of what is not in the trash says so', async () => {
    const k = await loadTools({ goals: habits() });
    const r = await k.run('goal', { action: 'remove', kind: 'goal', id: 'g1' });
    expect(k.text(r)).toBe('删掉了目标「跑半马」,在垃圾箱里');
    expect(r.details.display).toEqual({ kind: 'goal', action: 'update', title: '跑半马', undo: { kind: 'goal', id: 'g1', op: 'restore' } });
    expect(await k.repo.listGoals()).toEqual([]);
    const back = await k.run('goal', { action: 'restore', kind: 'goal', id: 'g1' });
    expect(k.text(back)).toBe('把目标「跑半马」捡回来了');
    expect(back.details.display.undoable).toBe(false);
    const again = await k.run('goal', { action: 'restore', kind: 'goal', id: 'g1' });
    expect(again.details).toEqual({ error: true, userMessage: '垃圾箱里没有它 —— 可能已经捡回来了,或者从没删过' });
    const gone = await k.run('goal', { action: 'remove', kind: 'habit', id: 'h9' });
    expect(gone.details).toEqual({ error: true, userMessage: '没找到那个习惯 —— 什么都没动' });
  });

  it.each([
    ['2026-07-11', false, '太久以前的补不了(最早 2026-07-11)'],
    ['2026-07-10', true, '超出了可补的范围(最早 2026-07-11)'],
  ])('check-in on %s (57 days back refused: %s)', async (day, refused, text) => {
    const k = await loadTools({ goals: habits() });
    const r = await k.run('goal', { action: 'checkIn', kind: 'habit', id: 'h1', day });
    if (refused) {
      expect(k.text(r)).toBe(`${day} ${text},这一次没有记`);
      expect(r.details.userMessage).toContain('最早 2026-07-11');
      expect((await k.repo.listHabits())[0].checkIns).toEqual([]);
    } else {
      expect(k.text(r)).toBe('打上卡了,「喝水」一共打过 1 次');
      expect((await k.repo.listHabits())[0].checkIns).toEqual([day]);
    }
  });

  it('check-in texts: future, full period, undo and nothing to undo', async () => {
    const k = await loadTools({ goals: habits(['2026-09-05']) });
    const future = await k.run('goal', { action: 'checkIn', kind: 'habit', id: 'h1', day: '2026-09-06' });
    expect(k.text(future)).toBe('2026-09-06还没到,记不了(最晚只能补到今天 2026-09-05)——「喝水」这次没记上');
    const full = await k.run('goal', { action: 'checkIn', kind: 'habit', id: 'h1' });
    expect(k.text(full)).toBe('「喝水」这一期已经打满了,这次没有再加(一共 1 次)');
    const undone = await k.run('goal', { action: 'undoCheckIn', kind: 'habit', id: 'h1' });
    expect(k.text(undone)).toBe('撤掉了一次打卡,「喝水」还剩 0 次');
    const nothing = await k.run('goal', { action: 'undoCheckIn', kind: 'habit', id: 'h1' });
    expect(k.text(nothing)).toBe('今天「喝水」本来就没有打卡,没有可撤的(一共还是 0 次)');
    expect(nothing.details.display).toEqual({ kind: 'habit', action: 'update', title: '喝水', undoable: false });
    const unknown = await k.run('goal', { action: 'checkIn', kind: 'habit', id: 'h9' });
    expect(unknown.details).toEqual({ error: true, userMessage: '没找到那个习惯 —— 什么都没动' });
  });

  it('a host that says ok and not-found at once is a tool failure', async () => {
    const k = await loadTools({ goals: habits() });
    k.repo.checkInHabit = async () => ({ ok: true, row: { id: 'h1', title: '喝水', cadence: { per: 'day', times: 1 }, checkIns: [] }, wrote: 'not-found' });
    const r = await k.run('goal', { action: 'checkIn', kind: 'habit', id: 'h1' });
    expect(r.details.userMessage).toBe('本机处理时出了错 —— 再说一次试试');
    expect(k.failures[0].error.message).toBe('[goal] checkIn:宿主给了 ok:true 却又说 not-found —— 这一支本该在 !r.ok 那儿早退');
  });

  it.each([
    { action: 'create', kind: 'goal', title: '跑半马', targetAt: '2026-12-01' },
    { action: 'create', kind: 'habit', title: '喝水' },
    { action: 'update', kind: 'goal', id: 'g1', title: 'x' },
    { action: 'remove', kind: 'goal', id: 'g1' },
    { action: 'checkIn', kind: 'habit', id: 'h1' },
  ])('a goals store that could not be read takes no write: %j', async (args) => {
    const k = await loadTools({ goalsRead: false });
    const r = await k.run('goal', args);
    expect(r.details).toEqual({ error: true, userMessage: '本机的目标和习惯没读出来,这次没有写 —— 稍后再试' });
    const { get } = await import('svelte/store');
    const s = get(k.G.goalsState);
    expect([s.goals, s.habits]).toEqual([[], []]);
  });
});
