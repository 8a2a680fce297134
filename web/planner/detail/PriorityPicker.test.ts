import { afterEach, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { loadStore, shownToasts } from '../store/testKit';

fixedClockQuietConsole(Date.parse('2026-05-03T08:00:00+08:00'));

// A fresh store per test, so the component and its runtime are loaded with it.
let tl: typeof import('@testing-library/svelte');
afterEach(() => tl?.cleanup());

async function setup(priority: string) {
  const k = await loadStore({ todos: [{ id: 'i1', title: '写周报', priority, done: false, activity: [] }] });
  tl = await import('@testing-library/svelte');
  const { default: PriorityPicker } = await import('./PriorityPicker.svelte');
  const onPicked = vi.fn();
  const view = tl.render(PriorityPicker, { todoId: 'i1', value: priority, onPicked });
  return { k, view, onPicked };
}

describe('PriorityPicker', () => {
  it('shows the current priority, lists all three and writes the pick without a toast', async () => {
    const { k, view, onPicked } = await setup('low');
    const trigger = view.getByTestId('detail-prio');
    expect(trigger.textContent).toContain('优先级 低');
    expect(trigger.title).toBe('改优先级');
    expect(view.getByTestId('prio-icon-low')).toBeTruthy();
    await tl.fireEvent.click(trigger);
    const options = view.getAllByRole('option');
    expect(options.map((o) => o.textContent?.trim())).toEqual(['高', '中', '低']);
    expect(options[2].getAttribute('aria-selected')).toBe('true');
    await tl.fireEvent.click(options[0]);
    expect(k.S.useSchedule.get().todos[0].priority).toBe('high');
    expect(onPicked).toHaveBeenCalledWith('high');
    expect(view.queryByRole('listbox')).toBeNull();
    expect(shownToasts(k)).toEqual([]);
  });

  it('closes on Escape without letting it through, and on a press outside', async () => {
    const { view } = await setup('mid');
    const outer = vi.fn();
    window.addEventListener('keydown', outer);
    await tl.fireEvent.click(view.getByTestId('detail-prio'));
    await tl.fireEvent.keyDown(window, { key: 'Escape' });
    expect(view.queryByRole('listbox')).toBeNull();
    expect(outer).not.toHaveBeenCalled();
    window.removeEventListener('keydown', outer);
    await tl.fireEvent.click(view.getByTestId('detail-prio'));
    await tl.fireEvent.pointerDown(document.body);
    expect(view.queryByRole('listbox')).toBeNull();
  });
});
