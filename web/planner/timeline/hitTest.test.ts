import { afterEach, describe, expect, it } from 'vitest';
import { bucketDropAttrs, timeDropAttrs } from './dropAttrs';
import { hitDropTarget, insertBeforeId, rowBoxes, type RowBox } from './hitTest';

afterEach(() => {
  document.body.innerHTML = '';
});

/** Gives an element the layout numbers jsdom never computes. */
function layout(el: HTMLElement, l: { offsetTop?: number; offsetHeight?: number; offsetParent?: Element | null; rectTop?: number; clientTop?: number; scrollTop?: number }) {
  const define = (name: string, value: unknown) => Object.defineProperty(el, name, { configurable: true, get: () => value });
  if (l.offsetTop !== undefined) define('offsetTop', l.offsetTop);
  if (l.offsetHeight !== undefined) define('offsetHeight', l.offsetHeight);
  if (l.offsetParent !== undefined) define('offsetParent', l.offsetParent);
  if (l.clientTop !== undefined) define('clientTop', l.clientTop);
  if (l.scrollTop !== undefined) define('scrollTop', l.scrollTop);
  if (l.rectTop !== undefined) el.getBoundingClientRect = () => ({ top: l.rectTop, left: 0, right: 0, bottom: 0, width: 0, height: 0, x: 0, y: l.rectTop, toJSON() {} }) as DOMRect;
}

function el(tag: string, attrs: object = {}, parent?: Element): HTMLElement {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  (parent ?? document.body).appendChild(e);
  return e;
}

/** A group of rows 40 px tall stacked from the group's top; the group's content starts at screen y 100. */
function group(ids: string[], bucket = 'open') {
  const g = el('div', bucketDropAttrs(bucket));
  layout(g, { rectTop: 100, clientTop: 0, scrollTop: 0 });
  const rows = ids.map((id, i) => {
    const r = el('div', { 'data-row': id }, g);
    layout(r, { offsetTop: i * 40, offsetHeight: 40, offsetParent: g });
    return r;
  });
  return { g, rows };
}

describe('insertBeforeId', () => {
  const boxes: RowBox[] = [
    { id: 'a', top: 0, bottom: 40 },
    { id: 'b', top: 40, bottom: 80 },
    { id: 'c', top: 80, bottom: 120 },
  ];
  it.each([
    [-10, 'a'],
    [10, 'a'],
    [25, 'b'], // lower half of a: before the next row
    [45, 'b'],
    [70, 'c'],
    [100, null], // lower half of the last row: the end
    [119, null],
    [400, null], // below every row
  ])('y %i → %s', (y, id) => {
    expect(insertBeforeId(boxes, y)).toBe(id);
  });

  it('a group without rows inserts at the end', () => {
    expect(insertBeforeId([], 10)).toBeNull();
  });
});

describe('rowBoxes', () => {
  it('measures rows against the group, leaving out the dragged row', () => {
    const { g, rows } = group(['a', 'b', 'c']);
    layout(g, { rectTop: 100, clientTop: 1, scrollTop: 30 });
    expect(rowBoxes(g, rows[1])).toEqual({
      origin: 71,
      boxes: [
        { id: 'a', top: 0, bottom: 40 },
        { id: 'c', top: 80, bottom: 120 },
      ],
    });
  });

  it('adds the offsets of wrappers inside the group', () => {
    const g = el('section', bucketDropAttrs('doing'));
    layout(g, { rectTop: 0 });
    const wrap = el('div', {}, g);
    layout(wrap, { offsetTop: 20, offsetParent: g });
    const row = el('div', { 'data-row': 'x' }, wrap);
    layout(row, { offsetTop: 5, offsetHeight: 30, offsetParent: wrap });
    expect(rowBoxes(g, null)?.boxes).toEqual([{ id: 'x', top: 25, bottom: 55 }]);
  });

  it('accepts a common offset parent outside the group', () => {
    const outer = el('div');
    layout(outer, { rectTop: 50 });
    const g = el('div', bucketDropAttrs('open'), outer);
    const row = el('div', { 'data-row': 'x' }, g);
    layout(row, { offsetTop: 12, offsetHeight: 30, offsetParent: outer });
    expect(rowBoxes(g, null)).toEqual({ origin: 50, boxes: [{ id: 'x', top: 12, bottom: 42 }] });
  });

  it.each([
    ['a chain that ends inside nothing', (g: HTMLElement, rows: HTMLElement[]) => layout(rows[0], { offsetParent: null })],
    [
      'rows under different parents',
      (g: HTMLElement, rows: HTMLElement[]) => {
        const other = el('div');
        layout(rows[1], { offsetParent: other });
      },
    ],
    [
      'a runaway chain',
      (g: HTMLElement, rows: HTMLElement[]) => {
        // A wrapper whose offset parent is itself never leaves the group.
        const loop = el('div', {}, g);
        layout(loop, { offsetTop: 0 });
        Object.defineProperty(loop, 'offsetParent', { get: () => loop });
        layout(rows[0], { offsetParent: loop });
      },
    ],
  ])('gives no insertion point for %s', (_name, spoil) => {
    const { g, rows } = group(['a', 'b']);
    spoil(g, rows);
    expect(rowBoxes(g, null)).toBeNull();
  });

  it('leaves out the rows around and inside the dragged element', () => {
    const { g } = group(['a']);
    const outerRow = el('div', { 'data-row': 'outer' }, g);
    const inner = el('div', { 'data-row': 'inner' }, outerRow);
    const dragged = el('div', {}, inner);
    layout(outerRow, { offsetTop: 40, offsetHeight: 40, offsetParent: g });
    expect(rowBoxes(g, dragged)?.boxes.map((b) => b.id)).toEqual(['a']);
  });
});

describe('hitDropTarget', () => {
  it('finds the group under the row, never the row itself, with its insertion point', () => {
    const { g, rows } = group(['a', 'b', 'c']);
    const dragged = rows[0];
    const child = el('span', {}, dragged);
    // Topmost first: the dragged row (and its text) lie over the group.
    const under = [child, dragged, rows[1], g, document.body];
    // y 150 is 50 px into the group: with a left out, that is the upper half of b (40..80).
    expect(hitDropTarget(10, 150, dragged, () => under)).toEqual({
      target: { kind: 'bucket', bucket: 'open', beforeId: 'b' },
      key: 'b:open',
    });
  });

  it.each<[string, string | null, number, string | null]>([
    ['below the drawn rows of a group that draws only its first ones', 'c', 100 + 95, 'c'],
    ['between drawn rows of such a group', 'c', 100 + 45, 'b'],
    ['below every row of a group that draws them all', null, 100 + 95, null],
  ])('%s inserts before %j', (_name, restId, y, want) => {
    const g = el('div', bucketDropAttrs('open', restId));
    layout(g, { rectTop: 100, clientTop: 0, scrollTop: 0 });
    ['a', 'b'].forEach((id, i) => layout(el('div', { 'data-row': id }, g), { offsetTop: i * 40, offsetHeight: 40, offsetParent: g }));
    expect(hitDropTarget(0, y, null, () => [g])?.target).toEqual({ kind: 'bucket', bucket: 'open', beforeId: want });
  });

  it('reads the rows of a list scrolled inside the group where they are on screen', () => {
    // The rows' offset parent is the group; a scroller between them is scrolled 200 px down.
    const g = el('div', bucketDropAttrs('open'));
    layout(g, { rectTop: 100, clientTop: 0, scrollTop: 0 });
    const scroller = el('div', {}, g);
    layout(scroller, { scrollTop: 200 });
    ['a', 'b', 'c', 'd', 'e', 'f', 'g'].forEach((id, i) => layout(el('div', { 'data-row': id }, scroller), { offsetTop: i * 40, offsetHeight: 40, offsetParent: g }));
    expect(rowBoxes(g, null)?.boxes.slice(5)).toEqual([
      { id: 'f', top: 0, bottom: 40 },
      { id: 'g', top: 40, bottom: 80 },
    ]);
    // The top half of the row shown first on screen (f, at screen y 100 to 140).
    expect(hitDropTarget(0, 110, null, () => [g])?.target).toEqual({ kind: 'bucket', bucket: 'open', beforeId: 'f' });
  });

  it('over a group without rows inserts at the end', () => {
    const g = el('div', bucketDropAttrs('waiting'));
    layout(g, { rectTop: 0 });
    expect(hitDropTarget(0, 10, null, () => [g])).toEqual({ target: { kind: 'bucket', bucket: 'waiting', beforeId: null }, key: 'b:waiting' });
  });

  it('snaps a point over a timeline column to its quarter hour', () => {
    const col = el('div', timeDropAttrs('2026-03-10', 8, 40));
    layout(col, { rectTop: 200 });
    const block = el('div', {}, col);
    const hit = hitDropTarget(0, 200 + 2.4 * 40, null, () => [block, col]);
    expect(hit?.key).toBe('2026-03-10');
    expect(hit?.target.kind).toBe('time');
    expect(hit?.target.kind === 'time' && hit.target.at.format('YYYY-MM-DD HH:mm')).toBe('2026-03-10 10:30');
  });

  it.each([
    ['an unknown day', { 'data-drop-day': 'someday', 'data-drop-from': '8', 'data-drop-hourh': '40' }],
    ['no hour height', { 'data-drop-day': '2026-03-10', 'data-drop-from': '8', 'data-drop-hourh': '0' }],
    ['no first hour', { 'data-drop-day': '2026-03-10', 'data-drop-hourh': '40' }],
  ])('a column with %s is no target, and the search goes on beneath it', (_name, attrs) => {
    const broken = el('div', attrs);
    layout(broken, { rectTop: 0 });
    const g = el('div', bucketDropAttrs('open'));
    layout(g, { rectTop: 0 });
    expect(hitDropTarget(0, 10, null, () => [broken, g])?.key).toBe('b:open');
  });

  it('gives null over nothing and skips zones inside the dragged element', () => {
    const dragged = el('div');
    const inner = el('div', bucketDropAttrs('open'), dragged);
    expect(hitDropTarget(0, 0, dragged, () => [inner, dragged, document.body])).toBeNull();
    expect(hitDropTarget(0, 0, null, () => [])).toBeNull();
  });
});
