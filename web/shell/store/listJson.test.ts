import { describe, expect, it, vi } from 'vitest';
import { listJson, type RecordBytes } from './listJson';

const text = (b: Uint8Array) => new TextDecoder('utf-8', { fatal: true }).decode(b);

describe('listJson', () => {
  it('gives the UTF-8 of the text JSON.stringify gives, for every kind of member', () => {
    const lists: unknown[][] = [
      [],
      [{ id: 'a', title: '买牛奶 "两盒"\n😀', done: false, tags: ['家'], n: 1.5, none: null, gone: undefined }],
      [1, 'x', null, true, undefined, () => 1, [1, [2]], { nested: { deep: [{}] } }],
      [new Date('2026-12-16T09:00:00Z'), { toJSON: () => 'own' }, Object.create(null)],
      [{ inf: Infinity, nan: NaN, neg: -0 }],
    ];
    for (const list of lists) expect(text(listJson(list, new WeakMap()))).toBe(JSON.stringify(list));
  });

  it('encodes again only the records that were replaced, and keeps the list\'s order', () => {
    const cache: RecordBytes = new WeakMap();
    const list = Array.from({ length: 500 }, (_, i) => ({ id: `t${i}`, title: `第${i}条`, done: false }));
    expect(text(listJson(list, cache))).toBe(JSON.stringify(list));
    const next = [{ id: 'new', title: '新的', done: false }, ...list.slice(0, 10), { ...list[10], done: true }, ...list.slice(11)].reverse();
    const stringify = vi.spyOn(JSON, 'stringify');
    const bytes = listJson(next, cache);
    const encoded = stringify.mock.calls.length;
    stringify.mockRestore();
    expect(text(bytes)).toBe(JSON.stringify(next));
    expect(encoded).toBe(2);
  });
});
