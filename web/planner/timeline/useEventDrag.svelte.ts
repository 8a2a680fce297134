// Moving an event block by dragging it: vertically in quarter hours, sideways in whole days.
import type { RepeatKind } from '../schedule';
import { dayShiftOf, holdInDay, passedThreshold, snapMinutes } from './geometry';
import { capture, isPrimaryPress, noButtonHeld, release, swallowNextClick, type GesturePointer } from './pointer';

export interface MoveDragState {
  /** The block's key: event id, ":" and the occurrence's day key. */
  key: string;
  dxDays: number;
  dyMin: number;
  moved: boolean;
}

export interface DraggedOccurrence {
  event: { repeat?: RepeatKind };
  /** The occurrence's start: a drag keeps the new start on the day it is dragged to. */
  startAt?: string;
}

/** Read on every pointer event: pass getters for values that change (the hour height). */
export interface EventDragOptions<O extends DraggedOccurrence> {
  hourHeight: number;
  /** Pixels per day column; without it blocks stay on their day. */
  colWidth?: () => number;
  maxDayShift?: number;
  onClick?: (event: O['event'], occurrence: O) => void;
  onDrop?: (occurrence: O, dxDays: number, dyMin: number) => void;
}

export interface BlockHandlers {
  onpointerdown: (e: PointerEvent) => void;
  onpointermove: (e: PointerEvent) => void;
  onpointerup: (e: PointerEvent) => void;
  onpointercancel: (e: PointerEvent) => void;
}

export function useEventDrag<O extends DraggedOccurrence>(opts: EventDragOptions<O>) {
  let state = $state.raw<MoveDragState | null>(null);
  let pressX = 0;
  let pressY = 0;

  function handlers(occurrence: O, key: string): BlockHandlers {
    const down = (e: GesturePointer) => {
      if (!isPrimaryPress(e)) return;
      capture(e.currentTarget, e.pointerId);
      pressX = e.clientX;
      pressY = e.clientY;
      state = { key, dxDays: 0, dyMin: 0, moved: false };
    };
    const move = (e: GesturePointer) => {
      const s = state;
      if (!s || s.key !== key) return;
      if (noButtonHeld(e)) {
        state = null;
        return;
      }
      const dx = e.clientX - pressX;
      const dy = e.clientY - pressY;
      if (!s.moved && !passedThreshold(dx, dy)) return;
      // A stored event without a repeat is a one-off.
      const canChangeDay = (occurrence.event.repeat ?? 'none') === 'none';
      const dxDays = dayShiftOf(dx, dy, canChangeDay, opts);
      const snapped = snapMinutes(dy, opts.hourHeight);
      const dyMin = occurrence.startAt ? holdInDay(occurrence.startAt, dxDays, snapped) : snapped;
      if (s.moved && s.dxDays === dxDays && s.dyMin === dyMin) return;
      state = { key, dxDays, dyMin, moved: true };
    };
    const up = (e: GesturePointer) => {
      const s = state;
      if (!s || s.key !== key) return;
      state = null;
      release(e.currentTarget, e.pointerId);
      if (!s.moved) {
        opts.onClick?.(occurrence.event, occurrence);
        return;
      }
      swallowNextClick();
      if (s.dxDays !== 0 || s.dyMin !== 0) opts.onDrop?.(occurrence, s.dxDays, s.dyMin);
    };
    const cancel = (e: GesturePointer) => {
      if (state?.key !== key) return;
      state = null;
      release(e.currentTarget, e.pointerId);
    };
    return { onpointerdown: down, onpointermove: move, onpointerup: up, onpointercancel: cancel };
  }

  const moving = (key: string): MoveDragState | null => (state && state.key === key && state.moved ? state : null);

  return {
    handlers,
    /** The style of the block being dragged: translated to where it would land, above the others. */
    offset(key: string): string | undefined {
      const s = moving(key);
      if (!s) return undefined;
      const x = s.dxDays * (opts.colWidth?.() ?? 0);
      const y = (s.dyMin / 60) * opts.hourHeight;
      return `transform: translate(${x}px, ${y}px); z-index: 50;`;
    },
    isDragging: (key: string): boolean => moving(key) !== null,
    delta(key: string): { dxDays: number; dyMin: number } | null {
      const s = moving(key);
      return s ? { dxDays: s.dxDays, dyMin: s.dyMin } : null;
    },
    get state(): MoveDragState | null {
      return state;
    },
  };
}

export type EventDrag<O extends DraggedOccurrence> = ReturnType<typeof useEventDrag<O>>;
