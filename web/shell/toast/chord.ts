/** Ctrl or Meta with "z", Shift not held: the undo chord. */
export function isUndoChord(e: KeyboardEvent): boolean {
  return (e.ctrlKey || e.metaKey) && !e.shiftKey && (e.key === 'z' || e.key === 'Z');
}

/** A press of Control or Meta on its own: the first half of a chord, not an interaction yet. */
export function isLoneModifier(e: KeyboardEvent): boolean {
  return e.key === 'Control' || e.key === 'Meta';
}

export function isKeyPress(e: Event): e is KeyboardEvent {
  return e.type === 'keydown';
}

export const TOASTER_SELECTOR = '[data-testid="toaster"]';
