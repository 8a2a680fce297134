import { describe, expect, it } from 'vitest';
import { useAnchoredPosition } from './anchoredPosition';

const viewport = { width: 1000, height: 700 };
const panel = { width: 300, height: 200 };

describe('useAnchoredPosition', () => {
  it.each([
    ['below the anchor when it fits', { left: 100, top: 50, bottom: 80 }, { left: 100, top: 86 }],
    ['above an anchor 20 px from the bottom', { left: 100, top: 650, bottom: 680 }, { left: 100, top: 444 }],
    ['kept 8 px inside the right edge', { left: 900, top: 50, bottom: 80 }, { left: 692, top: 86 }],
    ['kept 8 px inside the left edge', { left: -40, top: 50, bottom: 80 }, { left: 8, top: 86 }],
    ['at least 8 px from the top when going above', { left: 100, top: 150, bottom: 520 }, { left: 100, top: 8 }],
    // bottom + height + margin = 700 exactly still fits
    ['below when it fits to the pixel', { left: 0, top: 470, bottom: 492 }, { left: 8, top: 498 }],
  ])('%s', (_name, anchor, expected) => {
    expect(useAnchoredPosition(panel, anchor, viewport)).toEqual(expected);
  });

  it('sits at the anchor left and bottom before the panel is measured', () => {
    expect(useAnchoredPosition(null, { left: 900, top: 650, bottom: 680 }, viewport)).toEqual({ left: 900, top: 680 });
  });
});
