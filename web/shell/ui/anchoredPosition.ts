export interface AnchorBox {
  left: number;
  top: number;
  bottom: number;
}

export interface PanelSize {
  width: number;
  height: number;
}

export interface Viewport {
  width: number;
  height: number;
}

const MARGIN = 8;
const GAP = 6;

function windowViewport(): Viewport {
  if (typeof window === 'undefined') return { width: 1280, height: 800 };
  return { width: window.innerWidth, height: window.innerHeight };
}

/** Where a popover goes for its anchor: below it, or above when it would not fit; always inside the window. */
export function useAnchoredPosition(
  panel: PanelSize | null,
  anchor: AnchorBox,
  viewport: Viewport = windowViewport(),
): { left: number; top: number } {
  if (!panel) return { left: anchor.left, top: anchor.bottom };
  const maxLeft = viewport.width - panel.width - MARGIN;
  const left = Math.max(MARGIN, Math.min(anchor.left, maxLeft));
  if (anchor.bottom + panel.height + MARGIN > viewport.height) {
    return { left, top: Math.max(MARGIN, anchor.top - panel.height - GAP) };
  }
  return { left, top: anchor.bottom + GAP };
}
