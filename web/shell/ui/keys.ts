type EnterEvent = Pick<KeyboardEvent, 'key' | 'shiftKey' | 'isComposing' | 'keyCode'>;

/** Enter that an input method consumes to pick a candidate (composing, or the IME's key code 229). */
export function isImeEnter(e: EnterEvent): boolean {
  return e.key === 'Enter' && (e.isComposing || e.keyCode === 229);
}

/** Enter that sends or confirms: no Shift, and not while an input method is composing. */
export function isSubmitEnter(e: EnterEvent): boolean {
  return e.key === 'Enter' && !e.shiftKey && !isImeEnter(e);
}

/** Enter without Shift outside composition; trusts the composing flag alone. */
export function isPlainEnter(e: EnterEvent): boolean {
  return e.key === 'Enter' && !e.shiftKey && !e.isComposing;
}

// While a control records a key combination, the app's own shortcuts stay out of it: a recorded
// Ctrl+Z must not also undo, nor Ctrl+N start a chat.
let capturing = 0;

/** Takes the keyboard for a recorder; answers the release. */
export function captureKeys(): () => void {
  capturing += 1;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    capturing -= 1;
  };
}

export const keysCaptured = (): boolean => capturing > 0;
