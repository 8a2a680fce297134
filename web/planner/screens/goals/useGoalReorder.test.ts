import { describe, expect, it } from 'vitest';
import { slotTarget, type CardBox } from './useGoalReorder.svelte';

// Two columns: g1 g2 on the first row, g3 under g1.
const BOXES: CardBox[] = [
  { id: 'g1', left: 0, top: 0, right: 400, bottom: 200 },
  { id: 'g2', left: 420, top: 0, right: 820, bottom: 200 },
  { id: 'g3', left: 0, top: 214, right: 400, bottom: 414 },
];

describe('slotTarget', () => {
  it.each([
    ['over another card', 500, 100, 'g2'],
    ['over the dragged card itself: the end', 100, 300, null],
    ['over empty space: the end', 600, 300, null],
    ['right edge belongs to the next column', 400, 100, null],
  ])('%s', (_n, x, y, want) => expect(slotTarget(x, y, BOXES, 'g3', false)).toBe(want));

  it('over the drop slot nothing changes', () => {
    expect(slotTarget(100, 100, BOXES, 'g3', true)).toBeUndefined();
  });
});
