// Resizing a block by its top or bottom edge, in quarter hours.
import { passedThreshold, resizedBox, snapMinutes, type Edge } from './geometry';
import { capture, isPrimaryPress, noButtonHeld, release, swallowNextClick, type GesturePointer } from './pointer';
import type { BlockHandlers } from './useEventDrag.svelte';

export interface ResizeState {
  key: string;
  edge: Edge;
  /** Minutes the edge has moved, a multiple of 15. */
  dMin: number;
}

/** Read on every pointer event: pass a getter for the hour height. */
export interface EdgeResizeOptions<T> {
  hourHeight: number;
  onCommit: (item: T, edge: Edge, dMin: number) => void;
  /** A press on an edge that never became a resize (a click near the block's border). */
  onClick?: (item: T) => void;
}

export function useEdgeResize<T>(opts: EdgeResizeOptions<T>) {
  let state = $state.raw<ResizeState | null>(null);
  let pressX = 0;
  let pressY = 0;
  let started = false;

  function handlers(item: T, key: string, edge: Edge): BlockHandlers {
    const mine = () => state !== null && state.key === key && state.edge === edge;
    const down = (e: GesturePointer) => {
      if (!isPrimaryPress(e)) return;
      // The block under the strip must not start a move drag of its own.
      e.stopPropagation();
      capture(e.currentTarget, e.pointerId);
      pressX = e.clientX;
      pressY = e.clientY;
      started = false;
      state = { key, edge, dMin: 0 };
    };
    const move = (e: GesturePointer) => {
      if (!mine()) return;
      e.stopPropagation();
      if (noButtonHeld(e)) {
        state = null;
        return;
      }
      const dy = e.clientY - pressY;
      if (!started && !passedThreshold(e.clientX - pressX, dy)) return;
      started = true;
      const dMin = snapMinutes(dy, opts.hourHeight);
      if (state!.dMin !== dMin) state = { key, edge, dMin };
    };
    const up = (e: GesturePointer) => {
      if (!mine()) return;
      e.stopPropagation();
      const s = state!;
      state = null;
      release(e.currentTarget, e.pointerId);
      if (started) swallowNextClick();
      if (s.dMin !== 0) opts.onCommit(item, edge, s.dMin);
      else if (!started) opts.onClick?.(item);
    };
    const cancel = (e: GesturePointer) => {
      if (!mine()) return;
      e.stopPropagation();
      state = null;
      release(e.currentTarget, e.pointerId);
    };
    return { onpointerdown: down, onpointermove: move, onpointerup: up, onpointercancel: cancel };
  }

  const resizing = (key: string): ResizeState | null => (state && state.key === key ? state : null);

  return {
    handlers,
    /** The block's laid-out top and height as drawn during its resize. */
    adjust(key: string, top: number, height: number): { top: number; height: number } {
      const s = resizing(key);
      return s ? resizedBox(top, height, s.edge, s.dMin, opts.hourHeight) : { top, height };
    },
    isResizing: (key: string): boolean => resizing(key) !== null,
    delta(key: string): { edge: Edge; dMin: number } | null {
      const s = resizing(key);
      return s ? { edge: s.edge, dMin: s.dMin } : null;
    },
    get state(): ResizeState | null {
      return state;
    },
  };
}

export type EdgeResize<T> = ReturnType<typeof useEdgeResize<T>>;
