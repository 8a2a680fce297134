import { afterEach, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { at, lastToast, loadStore, pressUndo, settle, shownToasts } from '../store/testKit';

const T0 = Date.parse('2026-05-03T08:00:00+08:00');
fixedClockQuietConsole(T0);

// The store is loaded fresh for every test, and the component and its runtime with it.
let tl: typeof import('@testing-library/svelte');
const fireEvent = {
  click: (el: Element) => tl.fireEvent.click(el),
  keyDown: (el: Element | Window, init: object) => tl.fireEvent.keyDown(el, init),
};
afterEach(() => {
  tl?.cleanup();
  document.body.innerHTML = '';
});

async function open(todo: object) {
  const k = await loadStore({ todos: [{ id: 'i1', title: '写周报', priority: 'mid', done: false, activity: [], ...todo }] });
  tl = await import('@testing-library/svelte');
  const { default: TodoTimePopover } = await import('./TodoTimePopover.svelte');
  const chip = document.createElement('button');
  chip.dataset.timeChip = 'i1';
  document.body.appendChild(chip);
  let closed = 0;
  const view = tl.render(TodoTimePopover, { todo: k.S.useSchedule.get().todos[0], anchorSel: '[data-time-chip="i1"]', onClose: () => closed++ });
  const stored = () => k.S.useSchedule.get().todos[0];
  return { k, view, stored, closed: () => closed };
}

const pop = () => document.querySelector('[data-anchored-pop]')!;
const button = (text: string) => [...pop().querySelectorAll('button')].find((b) => b.textContent?.trim() === text)!;

describe('TodoTimePopover', () => {
  it('a time alone dates the to-do today, writes at once and toasts on close with the note', async () => {
    const { k, view, stored, closed } = await open({});
    await fireEvent.click(pop().querySelector('[data-time-seg-toggle]')!);
    await fireEvent.click(pop().querySelector('[data-hour="14"]')!);
    expect(stored()).toMatchObject({ dueAt: at('2026-05-03T14:00:00'), allDay: false });
    // Lengths are enabled once there is a time.
    await fireEvent.click(button('1 小时'));
    expect(stored().endAt).toBe(at('2026-05-03T15:00:00'));
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(closed()).toBe(1);
    view.unmount();
    await settle();
    expect(lastToast(k).text).toBe('「写周报」定在 5月3日 14:00 – 15:00 —— 你只选了时刻,日子按今天算的');
    await pressUndo(k);
    expect(stored().dueAt).toBeUndefined();
    expect(stored().endAt).toBeUndefined();
  });

  it('clearing that time again before closing leaves it undated and shows nothing', async () => {
    const { k, view, stored } = await open({});
    await fireEvent.click(pop().querySelector('[data-time-seg-toggle]')!);
    await fireEvent.click(pop().querySelector('[data-minute="30"]')!);
    expect(stored().dueAt).toBe(at('2026-05-03T09:30:00'));
    await fireEvent.click(button('清除时间'));
    expect(stored().dueAt).toBeUndefined();
    view.unmount();
    await settle();
    expect(shownToasts(k)).toEqual([]);
  });

  it('a date picked for a timed block keeps time and length; lengths are off without a time', async () => {
    const { k, view, stored } = await open({ dueAt: at('2026-05-03T09:00:00'), endAt: at('2026-05-03T10:30:00') });
    await fireEvent.click(pop().querySelector('[data-day="2026-05-06"]')!);
    expect(stored()).toMatchObject({ dueAt: at('2026-05-06T09:00:00'), endAt: at('2026-05-06T10:30:00') });
    await fireEvent.click(button('清除时间'));
    expect(stored()).toMatchObject({ dueAt: at('2026-05-06T00:00:00'), allDay: true });
    expect(stored().endAt).toBeUndefined();
    expect(button('1 小时').disabled).toBe(true);
    view.unmount();
    expect(lastToast(k).text).toBe('「写周报」放到 5月6日,没定时刻');
  });
});
