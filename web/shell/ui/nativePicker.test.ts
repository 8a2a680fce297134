import { fireEvent } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { openNativePicker, pickerProps } from './nativePicker';

function dateInput(showPicker?: () => void): HTMLInputElement {
  const input = document.createElement('input');
  input.type = 'date';
  Object.defineProperty(input, 'showPicker', { value: showPicker, configurable: true });
  document.body.appendChild(input);
  return input;
}

describe('openNativePicker', () => {
  it('ignores a second request for the same input within 300 ms', () => {
    const show = vi.fn();
    const input = dateInput(show);
    openNativePicker(input, 1000);
    openNativePicker(input, 1299);
    expect(show).toHaveBeenCalledTimes(1);
    openNativePicker(input, 1300);
    expect(show).toHaveBeenCalledTimes(2);
  });

  it('guards each input on its own', () => {
    const a = vi.fn();
    const b = vi.fn();
    openNativePicker(dateInput(a), 5000);
    openNativePicker(dateInput(b), 5001);
    expect([a.mock.calls.length, b.mock.calls.length]).toEqual([1, 1]);
  });

  it('does nothing without a native picker and swallows a refusal', () => {
    expect(() => openNativePicker(dateInput(undefined))).not.toThrow();
    const refusing = vi.fn(() => {
      throw new DOMException('not focusable', 'NotAllowedError');
    });
    expect(() => openNativePicker(dateInput(refusing))).not.toThrow();
    expect(refusing).toHaveBeenCalledTimes(1);
  });

  it('opens once for a click that also focuses the input', async () => {
    const show = vi.fn();
    const input = dateInput(show);
    input.addEventListener('click', pickerProps.onclick);
    input.addEventListener('focus', pickerProps.onfocus);
    await fireEvent.focus(input);
    await fireEvent.click(input);
    expect(show).toHaveBeenCalledTimes(1);
  });
});
