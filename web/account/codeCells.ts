// The six code cells' editing rules: the digits always fill the cells from the first one, without gaps.

export const CODE_LENGTH = 6;

const digits = (s: string) => s.replace(/\D/g, '');

export interface CellEdit {
  value: string;
  /** The cell that takes the focus next, or null to keep it. */
  focus: number | null;
  /** The value is complete: submit it (on the next turn of the event loop). */
  done: boolean;
}

/** Cell `i` now holds `typed` (what the input shows after the key press). */
export function typeInCell(value: string, i: number, typed: string): CellEdit {
  const d = digits(typed);
  // More than one new digit at once is no key press: an autofilled one-time code arrives as an
  // input event, and is taken like a paste.
  const added = value[i] ? d.length - 1 : d.length;
  if (added > 1) return pasteIntoCells(d)!;
  const digit = d.slice(-1);
  const next = digits(value.slice(0, i) + digit + value.slice(i + 1)).slice(0, CODE_LENGTH);
  return { value: next, focus: digit && i < CODE_LENGTH - 1 ? i + 1 : null, done: next.length === CODE_LENGTH };
}

/** Backspace in cell `i` while it is empty: the digit before it goes and the focus moves back. */
export function backspaceInEmptyCell(value: string, i: number): CellEdit | null {
  if (i <= 0) return null;
  return { value: value.slice(0, i - 1) + value.slice(i), focus: i - 1, done: false };
}

/** A paste anywhere in the cells: its digits, cut to six, when there is at least one. */
export function pasteIntoCells(text: string): CellEdit | null {
  const d = digits(text).slice(0, CODE_LENGTH);
  if (!d) return null;
  return { value: d, focus: Math.min(CODE_LENGTH - 1, d.length - 1), done: d.length === CODE_LENGTH };
}
