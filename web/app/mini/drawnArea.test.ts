import { afterEach, describe, expect, it } from 'vitest';
import { drawnRects, watchDrawnArea } from './drawnArea';

function box(el: HTMLElement, left: number, top: number, width: number, height: number, radius = '0px') {
  el.getBoundingClientRect = () => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON() {} }) as DOMRect;
  el.style.borderTopLeftRadius = radius;
  return el;
}

describe('the area the mini column draws on', () => {
  afterEach(() => document.body.replaceChildren());

  it('covers each drawn child with whole pixels and its radius, and skips what is not drawn', () => {
    const column = document.createElement('div');
    column.append(
      box(document.createElement('div'), 68, 16, 520, 54, '16px'),
      box(document.createElement('div'), 68.4, 80.5, 519.2, 60.2, '12px'),
      box(document.createElement('div'), 0, 0, 0, 0),
    );
    expect(drawnRects(column)).toEqual([
      { x: 68, y: 16, width: 520, height: 54, radius: 16 },
      { x: 68, y: 80, width: 520, height: 61, radius: 12 },
    ]);
  });

  it('reports again when a card comes or goes, and not when nothing changed', async () => {
    const column = document.createElement('div');
    document.body.append(column);
    column.append(box(document.createElement('div'), 68, 16, 520, 54, '16px'));
    const sent: number[] = [];
    const stop = watchDrawnArea(column, (rects) => sent.push(rects.length));
    expect(sent).toEqual([1]);
    const card = box(document.createElement('div'), 68, 80, 520, 60, '12px');
    column.append(card);
    await Promise.resolve();
    expect(sent).toEqual([1, 2]);
    window.dispatchEvent(new Event('resize'));
    expect(sent).toEqual([1, 2]);
    card.remove();
    await Promise.resolve();
    expect(sent).toEqual([1, 2, 1]);
    stop();
    column.append(box(document.createElement('div'), 68, 80, 520, 60));
    await Promise.resolve();
    expect(sent).toEqual([1, 2, 1]);
  });
});
