// Press and drag on blank timeline to propose a new time range; a plain click proposes an hour.
import type { Dayjs } from 'dayjs';
import { dayKey } from '../schedule';
import { createPreview, createRange, type CreatePreviewBox, type CreateState } from './createRange';
import { passedThreshold, snapMinutes } from './geometry';
import { capture, isPrimaryPress, noButtonHeld, release, type GesturePointer } from './pointer';
import type { BlockHandlers } from './useEventDrag.svelte';

/** Read on every pointer event: pass getters for values that change. */
export interface DragCreateOptions {
  /** The day of the column under a horizontal position, or null. */
  dayAt: (clientX: number) => Dayjs | Date | string | null;
  from: number;
  hourH: number;
  onCreate: (startIso: string, endIso: string) => void;
}

export function useDragCreate(opts: DragCreateOptions) {
  let state = $state.raw<CreateState | null>(null);
  let pressX = 0;
  let pressY = 0;
  let started = false;

  const yIn = (e: GesturePointer) => e.clientY - (e.currentTarget as Element).getBoundingClientRect().top;

  const down = (e: GesturePointer) => {
    // Only blank timeline: a press on a block inside it belongs to the block.
    if (!isPrimaryPress(e) || e.target !== e.currentTarget) return;
    const day = opts.dayAt(e.clientX);
    if (day === null || day === undefined) return;
    capture(e.currentTarget, e.pointerId);
    pressX = e.clientX;
    pressY = e.clientY;
    started = false;
    const a = snapMinutes(yIn(e), opts.hourH);
    state = { a, b: a, day: dayKey(day) };
  };
  const move = (e: GesturePointer) => {
    const s = state;
    if (!s) return;
    if (noButtonHeld(e)) {
      state = null;
      return;
    }
    if (!started && !passedThreshold(e.clientX - pressX, e.clientY - pressY)) return;
    started = true;
    const b = snapMinutes(yIn(e), opts.hourH);
    const over = opts.dayAt(e.clientX);
    const day = over === null || over === undefined ? s.day : dayKey(over);
    if (b !== s.b || day !== s.day) state = { a: s.a, b, day };
  };
  const up = (e: GesturePointer) => {
    const s = state;
    if (!s) return;
    state = null;
    release(e.currentTarget, e.pointerId);
    const { start, end } = createRange(s, opts.from);
    opts.onCreate(start.toISOString(), end.toISOString());
  };
  const cancel = (e: GesturePointer) => {
    if (!state) return;
    state = null;
    release(e.currentTarget, e.pointerId);
  };
  const handlers: BlockHandlers = { onpointerdown: down, onpointermove: move, onpointerup: up, onpointercancel: cancel };

  return {
    /** For the blank timeline element itself. */
    handlers,
    get preview(): CreatePreviewBox | null {
      return createPreview(state, opts.from, opts.hourH);
    },
    get state(): CreateState | null {
      return state;
    },
  };
}

export type DragCreate = ReturnType<typeof useDragCreate>;
