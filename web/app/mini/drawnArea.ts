import type { DrawnRect } from '../../platform/types';

/** The boxes the bar's column draws: its children (the bar, a card), with their corner radius. */
export function drawnRects(column: HTMLElement): DrawnRect[] {
  const out: DrawnRect[] = [];
  for (const child of Array.from(column.children)) {
    const box = child.getBoundingClientRect();
    if (box.width <= 0 || box.height <= 0) continue;
    const radius = parseFloat(getComputedStyle(child).borderTopLeftRadius) || 0;
    // Whole pixels that cover the box: a cut never shaves off the border's last pixel.
    const x = Math.floor(box.left);
    const y = Math.floor(box.top);
    out.push({ x, y, width: Math.ceil(box.right) - x, height: Math.ceil(box.bottom) - y, radius: Math.round(radius) });
  }
  return out;
}

const same = (a: DrawnRect[], b: DrawnRect[]) =>
  a.length === b.length && a.every((r, i) => JSON.stringify(r) === JSON.stringify(b[i]));

/**
 * Tells the shell, whenever it changes, what the column draws, so the window shows and takes clicks
 * only there: the rest of the window is clear, and without a compositor clear comes out opaque.
 */
export function watchDrawnArea(column: HTMLElement, send: (rects: DrawnRect[]) => unknown): () => void {
  let last: DrawnRect[] | null = null;
  const report = () => {
    const rects = drawnRects(column);
    if (last && same(last, rects)) return;
    last = rects;
    void Promise.resolve(send(rects)).catch(() => {});
  };
  const sizes = new ResizeObserver(report);
  const watchChildren = () => {
    sizes.disconnect();
    sizes.observe(column);
    for (const child of Array.from(column.children)) sizes.observe(child);
  };
  const children = new MutationObserver(() => {
    watchChildren();
    report();
  });
  children.observe(column, { childList: true });
  watchChildren();
  window.addEventListener('resize', report);
  report();
  return () => {
    sizes.disconnect();
    children.disconnect();
    window.removeEventListener('resize', report);
  };
}
