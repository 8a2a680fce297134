import { describe, expect, it, vi } from 'vitest';
import { checkpointJson } from './checkpointJson';

const text = (b: Uint8Array) => new TextDecoder('utf-8', { fatal: true }).decode(b);
const entry = (title: string, deletedAt: number | null = null) => ({ fields: { title, note: '备注 "引号"\n' }, fieldTs: { title: [5, 'd1'] }, deletedAt });

describe('checkpointJson', () => {
  it('gives the UTF-8 of the text JSON.stringify gives', () => {
    const checkpoints = [
      { v: 1, snap: {}, outbox: {}, cursor: 0, stuck: {}, pushedTotal: 0, lastOkAt: null },
      { v: 1, snap: { todo: {}, event: {} } },
      {
        v: 1,
        snap: { todo: { 'd1:i1': entry('买牛奶'), 'd1:i2': entry('交房租', 9), gone: undefined }, event: { 'd2:i9': entry('周会 😀') }, reminder: {} },
        outbox: { 'todo/d1:i1': { kind: 'todo', itemId: 'd1:i1' } },
        cursor: 42,
        stuck: {},
        pushedTotal: 3,
        lastOkAt: 1_700_000_000_000,
        held: [{ kind: 'goal' }],
        merging: { cursor: 40, changes: [] },
        rebuilding: true,
      },
    ];
    for (const cp of checkpoints) expect(text(checkpointJson(cp as never))).toBe(JSON.stringify(cp));
  });

  it('encodes again only the entries that were replaced', () => {
    const todos = Object.fromEntries(Array.from({ length: 300 }, (_, i) => [`d1:i${i}`, entry(`第${i}条`)]));
    const cp = { v: 1, snap: { todo: todos }, cursor: 1 };
    expect(text(checkpointJson(cp))).toBe(JSON.stringify(cp));
    const next = { v: 1, snap: { todo: { ...todos, 'd1:i7': entry('改了'), 'd1:new': entry('新的') } }, cursor: 2 };
    const stringify = vi.spyOn(JSON, 'stringify');
    const bytes = checkpointJson(next);
    const entriesEncoded = stringify.mock.calls.filter(([v]) => v !== null && typeof v === 'object' && 'fields' in v).length;
    stringify.mockRestore();
    expect(text(bytes)).toBe(JSON.stringify(next));
    expect(entriesEncoded).toBe(2);
  });
});
