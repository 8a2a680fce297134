import { beforeAll, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { loadTools, warmTools } from './testPorts';

fixedClockQuietConsole(new Date('2026-09-05T09:00:00+08:00').getTime());
beforeAll(warmTools);

describe('buildTools', () => {
  it('makes the seven tools in their order, with labels and modes', async () => {
    const k = await loadTools();
    expect(k.tools.map((t) => [t.name, t.label, t.executionMode])).toEqual([
      ['item', '日程与待办', 'sequential'],
      ['slot', '时间槽', 'sequential'],
      ['reminder', '提醒', 'sequential'],
      ['memory', '长期记忆', 'sequential'],
      ['goal', '目标与习惯', undefined],
      ['ask', '请用户选择', 'sequential'],
      ['focus', '专注账', undefined],
    ]);
    for (const t of k.tools) expect(t.parameters).toMatchObject({ type: 'object' });
    expect(k.tools.filter((t) => t.parameters.additionalProperties === false).map((t) => t.name)).toEqual(['slot', 'goal', 'focus']);
    expect(k.tool('memory').description).toContain('上下文里带的记忆是最近 8 条');
  });

  it('every schema compiles without code generation and its patterns are plain', async () => {
    const k = await loadTools();
    const { checkToolArguments } = await import('../agent/prepare');
    const minimal: Record<string, Record<string, unknown>> = {
      item: { action: 'query', kind: 'todo', asked: true },
      slot: { action: 'query', asked: true },
      reminder: { action: 'cancel', id: 'x' },
      memory: { action: 'search', asked: true },
      goal: { action: 'query', kind: 'goal' },
      ask: { question: '哪个', options: [{ label: 'a' }, { label: 'b' }] },
      focus: { action: 'query', range: 'today', asked: true },
    };
    for (const t of k.tools) expect(() => checkToolArguments(t, { arguments: minimal[t.name] })).not.toThrow();
    // Lookarounds and back-references have no place in a sampling grammar.
    const patterns = JSON.stringify(k.tools.map((t) => t.parameters)).match(/"pattern":"[^"]*"/g) ?? [];
    for (const p of patterns) expect(p).not.toMatch(/\(\?[=!<]|\\\\[1-9]/);
  });

  it('reports each call’s arguments first; a failing callback is logged and the call still runs', async () => {
    const k = await loadTools({ memories: [{ id: 'm1', text: '叫我小王', createdAt: '2026-08-01T00:00:00.000Z' }] });
    const seen: unknown[] = [];
    const tools = k.T.buildTools(k.ports, (id, name, args) => {
      seen.push([id, name, args]);
      throw new Error('callback broke');
    });
    const warn = vi.spyOn(console, 'warn');
    const r = await tools[3].execute('call_9', { action: 'search', asked: true });
    expect(seen).toEqual([['call_9', 'memory', { action: 'search', asked: true }]]);
    expect(warn).toHaveBeenCalledWith('[tool] 实参回调出错(不影响这次调用)', expect.any(Error));
    expect(k.text(r)).toContain('[id=m1] 叫我小王');
  });
});
