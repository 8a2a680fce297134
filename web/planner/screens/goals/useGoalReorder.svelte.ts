// Dragging a goal card among the goals in progress: a press on the card (not on its controls),
// 4 px of movement to start, a drop slot before the card under the pointer, and the order written
// on release.

export const DRAG_START_PX = 4;
const CONTROLS = 'button, input, textarea, a, select, [contenteditable="true"]';

export interface GoalDrag {
  id: string;
  dx: number;
  dy: number;
  /** The goal before which the drop slot stands; null: at the end. */
  beforeId: string | null;
}

export interface GoalReorder {
  readonly drag: GoalDrag | null;
  onpointerdown(e: PointerEvent, id: string): void;
  onpointermove(e: PointerEvent): void;
  onpointerup(e: PointerEvent): void;
  onpointercancel(e: PointerEvent): void;
}

export interface CardBox {
  id: string;
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * The card the pointer is over, skipping the dragged card, or null (the end). The cards are taken
 * where they stood when the drag began: the drop slot pushes cards down as it opens, and judging by
 * the moved layout would make the slot jump back and forth under a still pointer. Undefined while
 * the pointer is over the slot itself: nothing changes then.
 */
export function slotTarget(x: number, y: number, boxes: readonly CardBox[], draggedId: string, overSlot: boolean): string | null | undefined {
  if (overSlot) return undefined;
  const hit = boxes.find((b) => b.id !== draggedId && x >= b.left && x < b.right && y >= b.top && y < b.bottom);
  return hit ? hit.id : null;
}

function cardBoxes(): CardBox[] {
  return [...document.querySelectorAll<HTMLElement>('[data-goal-card]')].map((el) => {
    const r = el.getBoundingClientRect();
    return { id: el.dataset.goalCard ?? '', left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });
}

function overDropSlot(x: number, y: number): boolean {
  if (typeof document.elementsFromPoint !== 'function') return false;
  return document.elementsFromPoint(x, y).some((el) => el.closest('[data-testid="goal-drop-slot"]'));
}

export function useGoalReorder(onReorder: (id: string, beforeId: string | null) => void): GoalReorder {
  let press: { id: string; x: number; y: number; el: HTMLElement; pointerId: number } | null = null;
  let boxes: CardBox[] = [];
  let started = false;
  let drag: GoalDrag | null = $state(null);

  function reset() {
    if (press?.el.hasPointerCapture?.(press.pointerId)) press.el.releasePointerCapture(press.pointerId);
    press = null;
    started = false;
    boxes = [];
    drag = null;
  }

  return {
    get drag() {
      return drag;
    },
    onpointerdown(e, id) {
      if (e.button !== 0) return;
      const t = e.target;
      if (t instanceof Element && t.closest(CONTROLS)) return;
      const el = e.currentTarget as HTMLElement;
      press = { id, x: e.clientX, y: e.clientY, el, pointerId: e.pointerId };
      started = false;
      el.setPointerCapture?.(e.pointerId);
    },
    onpointermove(e) {
      if (!press) return;
      if (e.buttons === 0) return reset();
      const dx = e.clientX - press.x;
      const dy = e.clientY - press.y;
      if (!started && Math.hypot(dx, dy) < DRAG_START_PX) return;
      if (!started) boxes = cardBoxes();
      started = true;
      const target = slotTarget(e.clientX, e.clientY, boxes, press.id, overDropSlot(e.clientX, e.clientY));
      drag = { id: press.id, dx, dy, beforeId: target === undefined ? (drag?.beforeId ?? null) : target };
    },
    onpointerup() {
      if (!press) return;
      const id = press.id;
      const wasDragging = started;
      const beforeId = drag?.beforeId ?? null;
      reset();
      if (wasDragging) onReorder(id, beforeId);
    },
    onpointercancel() {
      reset();
    },
  };
}
