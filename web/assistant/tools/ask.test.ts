import { beforeAll, describe, expect, it, vi } from 'vitest';
import { checkToolArguments } from '../agent/prepare';
import { fixedClockQuietConsole } from '../../testClock';
import { loadTools, warmTools } from './testPorts';

fixedClockQuietConsole(new Date('2026-09-05T09:00:00+08:00').getTime());
beforeAll(warmTools);
const opts = (...labels: string[]) => labels.map((label) => ({ label }));

describe('ask tool', () => {
  it('five options are refused by the schema as a whole; one is too few', async () => {
    const k = await loadTools();
    const check = (options: unknown) => () => checkToolArguments(k.tool('ask'), { arguments: { question: '怎么办', options } });
    expect(check(opts('a', 'b', 'c', 'd', 'e'))).toThrow(/options/);
    expect(check(opts('a'))).toThrow(/options/);
    expect(check(opts('a', 'b', 'c', 'd'))).not.toThrow();
  });

  it.each([
    [{ question: '  ', options: opts('a', 'b') }, '缺少要问的问题'],
    [{ question: '哪个?', options: opts('延到明天', '  ') }, '至少给 2 个选项,否则不用问'],
  ])('%j is a protocol error and asks nothing', async (args, text) => {
    const k = await loadTools();
    const r = await k.run('ask', args);
    expect(r.details).toMatchObject({ error: true, protocol: true });
    expect(k.text(r)).toBe(text);
    expect(k.asks).toEqual([]);
  });

  it('three options with one blank label ask with the two others, trimmed, each with its description when it has one', async () => {
    const k = await loadTools({ ask: () => ({ answered: true, picked: ['延到明天'] }) });
    const options = [{ label: ' 延到明天 ', description: ' 明早 9 点再提醒 ' }, { label: ' ', description: '没有标签' }, { label: '直接完成', description: '  ' }];
    const r = await k.run('ask', { question: '这条过期了', options });
    expect(k.asks).toEqual([{ question: '这条过期了', options: [{ label: '延到明天', description: '明早 9 点再提醒' }, { label: '直接完成' }], multi: false }]);
    expect(k.text(r)).toBe('用户选择了:延到明天');
    expect(r.details.display).toEqual({ kind: 'ask', action: 'query', title: '这条过期了', note: '延到明天' });
  });

  it('several picks and a free text are listed in that order', async () => {
    const k = await loadTools({ ask: () => ({ answered: true, picked: ['周一', '周三'], other: '周五也行' }) as never });
    const r = await k.run('ask', { question: '哪几天?', options: opts('周一', '周三', '周五'), multi: true });
    expect(k.asks[0].multi).toBe(true);
    expect(k.text(r)).toBe('用户选择了:周一、周三、周五也行');
  });

  it('no answer (skipped, or no chat to show it) goes on listening', async () => {
    const k = await loadTools();
    const r = await k.run('ask', { question: '哪个?', options: opts('a', 'b') });
    expect(k.text(r)).toBe('用户没有选,继续听他说');
    expect(r.details.display).toEqual({ kind: 'ask', action: 'query', title: '哪个?', note: '未选择', declined: true });
  });
});
