import { render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import HighlightOverlay from './HighlightOverlay.svelte';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-06-10T10:00:00+08:00'));
});
afterEach(() => vi.useRealTimers());

describe('HighlightOverlay', () => {
  it('marks the recognised words, hides them while an input method composes, and follows the scroll', async () => {
    const input = document.createElement('input');
    document.body.append(input);
    const { getByTestId } = render(HighlightOverlay, { value: '明天 3 点交周报', entry: 'list', inputRef: input });
    const mirror = getByTestId('time-mirror');
    expect(mirror.getAttribute('aria-hidden')).toBe('true');
    expect(mirror.textContent).toBe('明天 3 点交周报');
    const marks = () => [...mirror.querySelectorAll('mark')].map((m) => [m.textContent, m.dataset.kind]);
    expect(marks()).toEqual([['明天', 'date'], ['3 点', 'clock']]);

    input.dispatchEvent(new CompositionEvent('compositionstart'));
    await tick();
    expect(marks()).toEqual([]);
    expect(mirror.textContent).toBe('明天 3 点交周报');
    input.dispatchEvent(new CompositionEvent('compositionend'));
    await tick();
    expect(marks()).toHaveLength(2);

    input.scrollLeft = 40;
    input.dispatchEvent(new Event('scroll'));
    expect(mirror.scrollLeft).toBe(40);
    input.remove();
  });
});
