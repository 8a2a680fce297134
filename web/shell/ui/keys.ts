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
