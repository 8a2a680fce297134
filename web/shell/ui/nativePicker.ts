// A click on a date input also focuses it, so both handlers fire: only the first opens the picker.
const GUARD_MS = 300;
const lastOpened = new WeakMap<HTMLInputElement, number>();

type PickerInput = HTMLInputElement & { showPicker?: () => void };

/** Opens the system date/time picker of the input at once. */
export function openNativePicker(input: PickerInput, now: number = Date.now()): void {
  if (typeof input.showPicker !== 'function') return;
  const last = lastOpened.get(input);
  if (last !== undefined && now - last < GUARD_MS) return;
  lastOpened.set(input, now);
  try {
    input.showPicker();
  } catch {
    // Refused, e.g. while the input cannot take focus yet: the user can still type.
  }
}

function fromEvent(e: Event): void {
  const el = e.currentTarget;
  if (el instanceof HTMLInputElement) openNativePicker(el);
}

/** Spread onto every date and time input. */
export const pickerProps = { onclick: fromEvent, onfocus: fromEvent } as const;
