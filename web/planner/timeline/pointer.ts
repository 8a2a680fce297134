// Pointer details every gesture shares: the primary button only, and a capture that may fail.

/** The part of a pointer event the gestures read; real PointerEvents fit it. */
export interface GesturePointer {
  button: number;
  buttons: number;
  pointerId: number;
  clientX: number;
  clientY: number;
  target: EventTarget | null;
  currentTarget: EventTarget | null;
  stopPropagation(): void;
}

export function isPrimaryPress(e: GesturePointer): boolean {
  return e.button === 0;
}

/** A move that arrives with no button held means the release was lost (outside the window, a dialog). */
export function noButtonHeld(e: GesturePointer): boolean {
  return e.buttons === 0;
}

/** Captures the pointer on the element; a failed capture (the pointer already gone) is ignored. */
export function capture(el: EventTarget | null, pointerId: number): void {
  try {
    (el as Element | null)?.setPointerCapture?.(pointerId);
  } catch {
    /* the gesture still works while the pointer stays over the element */
  }
}

export function release(el: EventTarget | null, pointerId: number): void {
  try {
    const node = el as Element | null;
    if (node?.hasPointerCapture?.(pointerId)) node.releasePointerCapture(pointerId);
  } catch {
    /* already released */
  }
}

/**
 * After a drag the browser still sends a click to the element under the pointer. Swallow that one
 * click (in the capture phase, before any handler), so a card or button around a dragged block
 * does not also open; it is let go if no click follows the release at once.
 */
export function swallowNextClick(): void {
  if (typeof window === 'undefined') return;
  const swallow = (e: Event) => {
    e.stopPropagation();
    e.preventDefault();
    stop();
  };
  const stop = () => {
    clearTimeout(timer);
    window.removeEventListener('click', swallow, true);
  };
  window.addEventListener('click', swallow, true);
  const timer = setTimeout(stop, 0);
}
