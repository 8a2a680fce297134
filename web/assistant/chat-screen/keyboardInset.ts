// How far the on-screen keyboard covers the window from below, so the phone layout can stay above it.
import { readable, type Readable } from 'svelte/store';

type ViewportWindow = Pick<Window, 'innerHeight'> & { visualViewport?: Pick<VisualViewport, 'height' | 'offsetTop' | 'addEventListener' | 'removeEventListener'> | null };

/** The inset in pixels: the window's height less the visual viewport's height and top offset, never below 0. */
export function keyboardInset(win: ViewportWindow): number {
  const vv = win.visualViewport;
  if (!vv) return 0;
  return Math.max(0, Math.round(win.innerHeight - vv.height - vv.offsetTop));
}

/** The inset, recomputed whenever the visual viewport resizes or scrolls; 0 without one. */
export function useKeyboardInset(win: ViewportWindow | undefined = typeof window === 'undefined' ? undefined : window): Readable<number> {
  return readable(win ? keyboardInset(win) : 0, (set) => {
    const vv = win?.visualViewport;
    if (!win || !vv) return;
    const update = () => set(keyboardInset(win));
    vv.addEventListener('resize', update);
    vv.addEventListener('scroll', update);
    update();
    return () => {
      vv.removeEventListener('resize', update);
      vv.removeEventListener('scroll', update);
    };
  });
}
