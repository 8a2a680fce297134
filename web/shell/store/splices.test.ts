import { describe, expect, it } from 'vitest';
import { listJson, type RecordBytes } from './listJson';
import { MOST_SPLICES, spliceRequest, splices } from './splices';

const decoder = new TextDecoder('utf-8', { fatal: true });

/** What the shell does with a request: the older bytes with each range replaced in turn. */
function applied(prev: Uint8Array, header: string, body: Uint8Array): string {
  const out: number[] = [];
  let from = 0;
  let taken = 0;
  for (const item of header ? header.split(',') : []) {
    const [at, cut, length] = item.split(':').map(Number);
    expect(at).toBeGreaterThanOrEqual(from);
    out.push(...prev.subarray(from, at), ...body.subarray(taken, taken + length));
    taken += length;
    from = at + cut;
  }
  expect(taken).toBe(body.length);
  out.push(...prev.subarray(from));
  return decoder.decode(new Uint8Array(out));
}

/** A small fixed-seed generator, so a failing edit can be run again as it was. */
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), a | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

type Todo = { id: string; title: string; done: boolean };

describe('splices between two documents', () => {
  it('turn the older bytes into the newer ones exactly, for any edit of a list', () => {
    const rnd = random(11);
    const pick = (n: number) => Math.floor(rnd() * n);
    for (let round = 0; round < 300; round++) {
      const cache: RecordBytes = new WeakMap();
      let list: Todo[] = Array.from({ length: pick(40) }, (_, i) => ({ id: `t${i}`, title: `第${i}条 "引号" 😀`, done: false }));
      let doc = listJson(list, cache);
      for (let step = 0; step < 6; step++) {
        const next = [...list];
        for (let e = 0, edits = 1 + pick(8); e < edits; e++) {
          const at = pick(next.length + 1);
          const kind = pick(5);
          if (kind === 0 || next.length === 0) next.splice(at, 0, { id: `n${round}-${step}-${e}`, title: '新的', done: false });
          else if (kind === 1) next.splice(Math.min(at, next.length - 1), 1);
          else if (kind === 2) next[Math.min(at, next.length - 1)] = { ...next[Math.min(at, next.length - 1)], done: true };
          else if (kind === 3) next.push(next.splice(Math.min(at, next.length - 1), 1)[0]);
          else next.reverse();
        }
        const nextDoc = listJson(next, cache);
        const ranges = splices(doc.parts, nextDoc.parts);
        expect(ranges.length).toBeLessThanOrEqual(MOST_SPLICES);
        const { header, body } = spliceRequest(ranges, nextDoc.parts)!;
        expect(applied(doc.join(), header, body), `round ${round} step ${step}`).toBe(JSON.stringify(next));
        list = next;
        doc = nextDoc;
      }
    }
  });

  it('carry only what changed: one replaced record of thousands is its own bytes, an unchanged list nothing', () => {
    const cache: RecordBytes = new WeakMap();
    const list: Todo[] = Array.from({ length: 5000 }, (_, i) => ({ id: `t${i}`, title: `第${i}条`, done: false }));
    const doc = listJson(list, cache);
    expect(splices(doc.parts, listJson([...list], cache).parts)).toEqual([]);

    const ticked = { ...list[2500], done: true };
    const next = listJson([...list.slice(0, 2500), ticked, ...list.slice(2501)], cache);
    const request = spliceRequest(splices(doc.parts, next.parts), next.parts)!;
    expect(decoder.decode(request.body)).toBe(JSON.stringify(ticked));
    expect(request.header.split(',')).toHaveLength(1);

    // Added at the end and removed from the front: two short ranges.
    const moved = listJson([...list.slice(1), { id: 'new', title: '新', done: false }], cache);
    const both = spliceRequest(splices(doc.parts, moved.parts), moved.parts)!;
    expect(both.header.split(',')).toHaveLength(2);
    expect(both.body.length).toBeLessThan(60);
  });

  it('join their nearest neighbours when there are too many, and say when they would carry too much', () => {
    const cache: RecordBytes = new WeakMap();
    const list: Todo[] = Array.from({ length: 1000 }, (_, i) => ({ id: `t${i}`, title: `第${i}条`, done: false }));
    const doc = listJson(list, cache);
    // Every fifth record replaced: 200 ranges, folded to the most a request carries.
    const next = list.map((t, i) => (i % 5 === 0 ? { ...t, done: true } : t));
    const nextDoc = listJson(next, cache);
    const ranges = splices(doc.parts, nextDoc.parts);
    expect(ranges).toHaveLength(MOST_SPLICES);
    const request = spliceRequest(ranges, nextDoc.parts)!;
    expect(applied(doc.join(), request.header, request.body)).toBe(JSON.stringify(next));
    expect(spliceRequest(ranges, nextDoc.parts, request.body.length - 1)).toBeNull();
    // A list of fresh records shares only its brackets with the older one: all of it would go.
    const fresh = listJson(list.map((t) => ({ ...t })), cache);
    expect(decoder.decode(spliceRequest(splices(doc.parts, fresh.parts), fresh.parts)!.body)).toBe(JSON.stringify(list).slice(1, -1));
  });
});
