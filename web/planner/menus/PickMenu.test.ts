import { cleanup, fireEvent, render, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { writable } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import PickMenu from './PickMenu.svelte';
import { connectPicks, type PickActions } from './pickPort';

fixedClockQuietConsole(Date.parse('2026-05-06T10:00:00+08:00'));
afterEach(() => {
  cleanup();
  connectPicks(null);
});

function connect(n: number) {
  const count = writable(n);
  const actions: PickActions = { count, completeAll: vi.fn(() => n), deleteAll: vi.fn(() => n), clear: vi.fn(() => count.set(0)) };
  connectPicks(actions);
  return { count, actions };
}

const menu = () => document.querySelector<HTMLElement>('[data-pickmenu]')!;

describe('PickMenu', () => {
  it.each([
    ['标为完成', 'completeAll'],
    ['删除', 'deleteAll'],
    ['取消选择', 'clear'],
  ] as const)('%s runs its action and closes', async (label, action) => {
    const { actions } = connect(3);
    const onClose = vi.fn();
    render(PickMenu, { x: 40, y: 40, onClose });
    expect(menu().getAttribute('data-modal')).toBe('');
    expect(within(menu()).getByText('选中 3 条')).toBeTruthy();
    await fireEvent.click(within(menu()).getByRole('menuitem', { name: label }));
    expect(actions[action]).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalled();
  });

  it('closes by itself once the selection is empty, and on Escape', async () => {
    const { count } = connect(2);
    const onClose = vi.fn();
    render(PickMenu, { x: 40, y: 40, onClose });
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    count.set(0);
    await tick();
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('with no selection connected there is nothing to show', async () => {
    const onClose = vi.fn();
    render(PickMenu, { x: 40, y: 40, onClose });
    await tick();
    expect(onClose).toHaveBeenCalled();
  });
});
