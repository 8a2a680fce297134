import { beforeAll, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import type { FocusRecord } from '../../planner/focus/model';
import { at, loadTools, td, warmTools } from './testPorts';

fixedClockQuietConsole(new Date('2026-09-05T20:00:00+08:00').getTime());
beforeAll(warmTools);

const rec = (id: string, start: string, minutes: number, todoId?: string): FocusRecord =>
  ({
    id,
    startAt: at(start),
    endAt: new Date(Date.parse(at(start)) + minutes * 60_000).toISOString(),
    mode: todoId ? 'pomodoro' : 'stopwatch',
    endedBy: 'done',
    pausedMs: 0,
    ...(todoId ? { todoId } : {}),
  }) as unknown as FocusRecord;

describe('focus tool', () => {
  it.each([
    [{ action: 'query', range: 'range', from: '2026-09-01' }, '差了起止日期,没查成', 'range=range 必须给 from 和 to'],
    [{ action: 'query', range: 'range', from: '2026-09-08', to: '2026-09-01' }, '起点晚于终点,没查成', 'from(2026-09-08) 晚于 to(2026-09-01)'],
    [{ action: 'query', range: 'range', from: '2026-02-01', to: '2026-02-30' }, '日期没写清楚,没查成', 'to(2026-02-30)'],
    [{ action: 'query', range: 'range', from: '2026-13-01', to: '2026-13-05' }, '日期没写清楚,没查成', 'from(2026-13-01)'],
  ])('%j is refused', async (args, user, text) => {
    const k = await loadTools({ focus: [rec('f1', '2026-09-05T09:00:00', 25)] });
    const r = await k.run('focus', { ...args, asked: true });
    expect(r.details).toEqual({ error: true, userMessage: user });
    expect(k.text(r).startsWith(text)).toBe(true);
  });

  it('without asked it is a protocol error', async () => {
    const k = await loadTools();
    expect((await k.run('focus', { action: 'query', range: 'today' })).details.protocol).toBe(true);
  });

  it.each(['today', 'range'])('no record at all answers the no-record text (range %s)', async (range) => {
    const k = await loadTools();
    const r = await k.run('focus', { action: 'query', range, from: '2026-09-01', to: '2026-09-05', asked: false });
    expect(k.text(r)).toBe('还没有专注记录 —— 这本账上第一个数字,要从专注页按一次「开始」才会有。');
    expect(r.details.display).toEqual({ kind: 'focus', action: 'query', asked: false, title: '还没有专注记录', sub: '侧栏「专注」按一次开始,这儿就有账了' });
  });

  it('a span lists the total, the distribution by to-do and the latest day', async () => {
    const k = await loadTools({
      schedule: { todos: [td('i1', { title: '写周报' })] },
      focus: [rec('f1', '2026-09-02T09:00:00', 25, 'i1'), rec('f2', '2026-09-03T09:00:00', 25, 'i1'), rec('f3', '2026-09-04T09:00:00', 10)],
    });
    const r = await k.run('focus', { action: 'query', range: 'range', from: '2026-09-01', to: '2026-09-07', asked: true });
    expect(k.text(r).split('\n')).toEqual([
      '9月1日–9月7日 专注 60 分钟 · 2 个番茄。',
      '按待办分布:写周报 50 分 · 没关联待办的 10 分。',
      '最近有记录的一天:9月4日。',
    ]);
    expect(r.details.display).toMatchObject({ title: '9月1日–9月7日 专注 60 分钟 · 2 个番茄', sub: '最近有记录的一天:9月4日', chips: [{ text: '写周报 50 分' }, { text: '没关联待办的 10 分' }] });
    const today = await k.run('focus', { action: 'query', range: 'today', asked: true });
    expect(k.text(today).split('\n')).toEqual(['今天专注 0 分钟 · 0 个番茄。', '最近有记录的一天:9月4日。']);
  });
});
