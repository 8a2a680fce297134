// Dragging a to-do row or chip onto a timeline time or into a to-do group.
import { startDragGhost, type DragGhost } from './dragGhost';
import { useDropState } from './dropState';
import { passedThreshold } from './geometry';
import { hitDropTarget, type DropHit, type DropTarget, type ElementsAt } from './hitTest';
import { capture, isPrimaryPress, noButtonHeld, release, swallowNextClick, type GesturePointer } from './pointer';
import type { BlockHandlers } from './useEventDrag.svelte';

/** Read on every pointer event: pass getters for values that change. */
export interface DragItemOptions {
  /** The dragged to-do's id, which the drop state carries. */
  id?: string;
  disabled?: boolean;
  onClick?: () => void;
  onDrop?: (target: DropTarget) => void;
  /**
   * How the row follows the pointer: "translate" (the default) moves the row itself by `lift`;
   * "ghost" leaves it in place and floats a copy above the page, for rows inside a scrolling
   * list that would otherwise be clipped on their way to another pane.
   */
  follow?: 'translate' | 'ghost';
  /** How the elements under a point are found; the document's own by default. */
  elementsAt?: ElementsAt;
}

export function useDragItem(opts: DragItemOptions) {
  let dragging = $state(false);
  let lift = $state.raw<{ x: number; y: number } | null>(null);
  let press: { x: number; y: number; el: Element } | null = null;
  let ghost: DragGhost | null = null;

  const hitAt = (e: GesturePointer): DropHit | null => hitDropTarget(e.clientX, e.clientY, press?.el ?? null, opts.elementsAt);

  function reset(): void {
    ghost?.remove();
    ghost = null;
    press = null;
    dragging = false;
    lift = null;
    useDropState.set();
  }

  const down = (e: GesturePointer) => {
    if (!isPrimaryPress(e) || opts.disabled) return;
    press = { x: e.clientX, y: e.clientY, el: e.currentTarget as Element };
    capture(e.currentTarget, e.pointerId);
  };
  const move = (e: GesturePointer) => {
    if (!press) return;
    if (noButtonHeld(e)) {
      reset();
      return;
    }
    const dx = e.clientX - press.x;
    const dy = e.clientY - press.y;
    if (!dragging && !passedThreshold(dx, dy)) return;
    if (!dragging && opts.follow === 'ghost') ghost = startDragGhost(press.el);
    dragging = true;
    if (ghost) ghost.move(dx, dy);
    else lift = { x: dx, y: dy };
    const hit = hitAt(e);
    useDropState.set({
      active: true,
      at: hit?.target.kind === 'time' ? hit.target.at : null,
      zone: hit?.key ?? null,
      beforeId: hit?.target.kind === 'bucket' ? hit.target.beforeId : null,
      dragId: opts.id ?? null,
    });
  };
  const up = (e: GesturePointer) => {
    if (!press) return;
    const started = dragging;
    const hit = started ? hitAt(e) : null;
    reset();
    release(e.currentTarget, e.pointerId);
    if (started) {
      swallowNextClick();
      if (hit) opts.onDrop?.(hit.target);
    } else {
      opts.onClick?.();
    }
  };
  const cancel = (e: GesturePointer) => {
    if (!press) return;
    reset();
    release(e.currentTarget, e.pointerId);
  };
  const handlers: BlockHandlers = { onpointerdown: down, onpointermove: move, onpointerup: up, onpointercancel: cancel };

  return {
    handlers,
    get dragging(): boolean {
      return dragging;
    },
    /** The style that makes the row follow the pointer while it is dragged, else empty. */
    get lift(): string {
      if (!lift) return '';
      // Transform follows the pointer at once; only the look fades in.
      return `transform: translate(${lift.x}px, ${lift.y}px) scale(1.02); transition: opacity 0.12s, box-shadow 0.12s; z-index: 40;`;
    },
  };
}

export type DragItem = ReturnType<typeof useDragItem>;
