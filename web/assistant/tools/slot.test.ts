import { beforeAll, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { at, loadTools, td, warmTools } from './testPorts';

// Saturday 2026-09-05 08:00 in Shanghai.
fixedClockQuietConsole(new Date('2026-09-05T08:00:00+08:00').getTime());
beforeAll(warmTools);

const slot = (id: string, todoId: string, start: string, end: string, by = 'agent', extra: Record<string, unknown> = {}) => ({
  id,
  todoId,
  startAt: at(start),
  endAt: at(end),
  by,
  ...extra,
});
const todos = [td('t1', { title: '写周报' }), td('t2', { title: '整理发票' })];

describe('slot tool: checks before data', () => {
  it.each([
    [{ action: 'create', startAt: '2026-09-05T10:00:00+08:00', endAt: '2026-09-05T11:00:00+08:00' }, '缺少 todoId:要先知道这段时间是用来做哪条待办的'],
    [{ action: 'create', todoId: 't1', startAt: '2026-09-05T10:00:00+08:00' }, '缺少 startAt/endAt:时间槽得有起止'],
    [{ action: 'create', todoId: 't1', startAt: '2026-09-05T10:00:00+08:00', endAt: '2026-09-05T10:00:20+08:00' }, '结束时刻必须晚于开始时刻'],
    [{ action: 'update' }, '缺少 id,无法定位要改的时间槽'],
    [{ action: 'delete' }, '缺少 id,无法定位要删的时间槽'],
    [{ action: 'query', day: '2026-09-05' }, 'query/search 必须带 asked(true = 用户点名要看这份清单;false = 你为了办事自己查的)——界面猜不出这件事,只有你知道'],
  ])('%j is a protocol error', async (args, text) => {
    const k = await loadTools({ schedule: { todos } });
    const r = await k.run('slot', args);
    expect(r.details).toMatchObject({ error: true, protocol: true });
    expect(k.text(r)).toBe(text);
    expect(k.schedule().slots).toEqual([]);
  });

  it.each([
    [{ action: 'create', todoId: 't1', startAt: '2026-09-05T10:00:00', endAt: '2026-09-05T11:00:00+08:00' }, '缺少时区偏移'],
    [{ action: 'query', day: '2026-02-30', asked: true }, '不是一个真实存在的日期'],
  ])('%j fails on its times', async (args, part) => {
    const k = await loadTools({ schedule: { todos } });
    const r = await k.run('slot', args);
    expect(r.details).toEqual({ error: true, userMessage: '时间没写清楚,这段安排没记上' });
    expect(k.text(r)).toContain(part);
  });

  it('the schema refuses a field it does not list, and more than 31 days', async () => {
    const k = await loadTools();
    const { checkToolArguments } = await import('../agent/prepare');
    expect(() => checkToolArguments(k.tool('slot'), { arguments: { action: 'create', note: '写完' } })).toThrow();
    expect(() => checkToolArguments(k.tool('slot'), { arguments: { action: 'query', days: 32, asked: true } })).toThrow();
  });
});

describe('slot tool: reading', () => {
  it('seven days from a Monday list the whole week and say where the list ends; asking again gives the same', async () => {
    const k = await loadTools({
      schedule: { todos, slots: [slot('s1', 't1', '2026-09-07T09:00:00', '2026-09-07T10:30:00'), slot('s2', 't2', '2026-09-13T14:00:00', '2026-09-13T15:00:00', 'manual', { done: true }), slot('s3', 't1', '2026-09-14T09:00:00', '2026-09-14T10:00:00')] },
    });
    const args = { action: 'query', day: '2026-09-07', days: 7, asked: true };
    const r = await k.run('slot', args);
    expect(k.text(r)).toBe('[id=s1] 09-07 09:00 – 10:30 写周报\n[id=s2] 09-13 14:00 – 15:00 整理发票(已做完)\n(这份只到 2026-09-13 为止,再往后我这儿没有)');
    expect(r.details.display).toEqual({
      kind: 'slot',
      action: 'query',
      asked: true,
      title: '2026-09-07 起到 2026-09-13 的时间安排',
      note: '共 2 段',
      items: [
        { id: 's1', title: '写周报', time: '09-07 09:00 – 10:30', kind: 'todo', done: false },
        { id: 's2', title: '整理发票', time: '09-13 14:00 – 15:00', kind: 'todo', done: true },
      ],
    });
    expect(k.text(await k.run('slot', args))).toBe(k.text(r));
  });

  it('a to-do with no slot in a span that has others says so, and how to look further', async () => {
    const k = await loadTools({ schedule: { todos, slots: [slot('s1', 't1', '2026-09-05T09:00:00', '2026-09-05T10:00:00')] } });
    const r = await k.run('slot', { action: 'query', todoId: 't2', asked: false });
    expect(k.text(r)).toContain('2026-09-05 一共有 1 段安排,但**没有一段**是给 [id=t2] 留的。(这份只到 2026-09-05 为止');
    expect(k.text(r)).toContain('**别换个 id 再试**');
    expect(r.details.display).toMatchObject({ title: '2026-09-05 里给这件事留的时间', note: '没有;那段时间另有 1 段别的事', items: [] });
    const empty = await k.run('slot', { action: 'query', day: '2026-09-06', asked: true });
    expect(k.text(empty).startsWith('2026-09-06 还没排任何时间槽。')).toBe(true);
    expect(empty.details.display).toMatchObject({ title: '2026-09-06 的时间安排', note: '暂无' });
  });
});

describe('slot tool: writing', () => {
  it('clearDay removes the assistant’s slots of the day, keeps the hand-made one, and its undo puts the two back', async () => {
    const k = await loadTools({
      schedule: {
        todos,
        slots: [slot('s1', 't1', '2026-09-05T09:00:00', '2026-09-05T10:00:00'), slot('s2', 't2', '2026-09-05T11:00:00', '2026-09-05T12:00:00'), slot('s3', 't1', '2026-09-05T14:00:00', '2026-09-05T15:00:00', 'manual')],
      },
    });
    const r = await k.run('slot', { action: 'clearDay' });
    expect(k.text(r)).toBe('清掉了 2026-09-05 的 2 段安排(你自己拖出来的那些留着)。');
    expect(k.schedule().slots.map((s) => s.id)).toEqual(['s3']);
    const undo = r.details.display.undo;
    expect(undo).toMatchObject({ kind: 'slot', id: '2026-09-05', op: 'restore' });
    expect(undo.patch.slots.map((s: { id: string }) => s.id)).toEqual(['s1', 's2']);
    expect(undo.patch.slots[0]).not.toHaveProperty('todoTitle');
    await k.repo.restoreSlots(undo.patch.slots);
    expect(k.schedule().slots.map((s) => s.id).sort()).toEqual(['s1', 's2', 's3']);
    const again = await loadTools({ schedule: { todos } });
    const none = await again.run('slot', { action: 'clearDay', day: '2026-09-06' });
    expect(again.text(none)).toBe('2026-09-06 本来就没有我排的安排。');
    expect(none.details.display).toMatchObject({ note: '清掉 0 段', undoable: false });
  });

  it('a slot over another to-do’s slot is made anyway with the clash; a second one of the same to-do adds the re-planning hint', async () => {
    const k = await loadTools({ schedule: { todos, slots: [slot('s1', 't2', '2026-09-05T09:00:00', '2026-09-05T10:00:00'), slot('s2', 't1', '2026-09-05T15:00:00', '2026-09-05T16:00:00')] } });
    const r = await k.run('slot', { action: 'create', todoId: 't1', startAt: '2026-09-05T09:30:00+08:00', endAt: '2026-09-05T11:15:00+08:00' });
    expect(k.text(r)).toBe('已排:09-05 09:30 – 11:15(和「整理发票」撞了)。注意:这条待办今天已经有一段 09-05 15:00 – 16:00 了——如果你是在重排,应该先 clearDay 再排');
    const id = r.details.id as string;
    expect(r.details.display).toEqual({
      kind: 'slot',
      action: 'create',
      title: '写周报',
      time: '09-05 09:30 – 11:15',
      sub: '1 小时 45 分',
      notes: [
        { tone: 'info', text: '和「整理发票」的时间重叠了' },
        { tone: 'info', text: '这条今天还有一段 09-05 15:00 – 16:00' },
      ],
      undo: { kind: 'slot', id, op: 'remove' },
    });
    expect(k.schedule().slots.find((s) => s.id === id)).toMatchObject({ todoId: 't1', by: 'agent' });
  });

  it('a slot for a to-do that does not exist is refused and nothing is placed', async () => {
    const k = await loadTools({ schedule: { todos } });
    const r = await k.run('slot', { action: 'create', todoId: 't9', startAt: '2026-09-05T09:00:00+08:00', endAt: '2026-09-05T10:00:00+08:00' });
    expect(r.details).toEqual({ error: true, userMessage: '要排时间的那条待办不在了,这段没排上' });
    expect(k.schedule().slots).toEqual([]);
  });

  it('update that moves only the start past the stored end is refused; a real move undoes to exactly the given fields', async () => {
    const k = await loadTools({ schedule: { todos, slots: [slot('s1', 't1', '2026-09-06T09:00:00', '2026-09-06T10:00:00')] } });
    const bad = await k.run('slot', { action: 'update', id: 's1', startAt: '2026-09-06T10:30:00+08:00' });
    expect(bad.details.protocol).toBe(true);
    expect(k.text(bad)).toBe('结束时刻必须晚于开始时刻');
    const ok = await k.run('slot', { action: 'update', id: 's1', endAt: '2026-09-06T11:00:00+08:00', done: true });
    expect(k.text(ok)).toBe('已改这段安排');
    expect(ok.details.display).toEqual({
      kind: 'slot',
      action: 'update',
      title: '写周报',
      time: '09-06 09:00 – 11:00',
      undo: { kind: 'slot', id: 's1', op: 'patch', patch: { endAt: at('2026-09-06T10:00:00'), done: false } },
    });
  });

  it('a slot 70 days away is not found; one 60 days back is deleted with an undo that restores it', async () => {
    const k = await loadTools({ schedule: { todos, slots: [slot('far', 't1', '2026-11-14T09:00:00', '2026-11-14T10:00:00'), slot('old', 't1', '2026-07-07T09:00:00', '2026-07-07T10:00:00')] } });
    const far = await k.run('slot', { action: 'delete', id: 'far' });
    expect(far.details.error).toBe(true);
    expect(k.text(far)).toBe('没找到 id 是「far」的那段安排,什么都没有动。先用 slot(action=query) 查一下那天有哪几段、id 各是什么,再按查到的 id 改');
    const old = await k.run('slot', { action: 'delete', id: 'old' });
    expect(k.text(old)).toBe('已去掉这段安排');
    expect(old.details.display).toEqual({
      kind: 'slot',
      action: 'delete',
      title: '这段安排',
      time: '07-07 09:00 – 10:00',
      undo: { kind: 'slot', id: 'old', op: 'restore', patch: { slots: [slot('old', 't1', '2026-07-07T09:00:00', '2026-07-07T10:00:00')] } },
    });
    expect(k.schedule().slots.map((s) => s.id)).toEqual(['far']);
  });

  it('a schedule that could not be read takes no write', async () => {
    const k = await loadTools({ scheduleRead: false });
    const r = await k.run('slot', { action: 'clearDay' });
    expect(r.details).toEqual({ error: true, userMessage: '本机日程没读出来,这次没有写 —— 稍后再试' });
  });
});
