import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { get } from 'svelte/store';
import Toaster from './Toaster.svelte';
import { dismiss, push, toasts } from './toastStore';

afterEach(() => {
  cleanup();
  for (const toast of get(toasts)) dismiss(toast.id);
});

describe('Toaster', () => {
  it('is a polite status region', () => {
    render(Toaster);
    const toaster = screen.getByTestId('toaster');
    expect(toaster.getAttribute('role')).toBe('status');
    expect(toaster.getAttribute('aria-live')).toBe('polite');
    expect(toaster.getAttribute('aria-atomic')).toBe('false');
  });

  it('renders text and badge as text, never as markup', () => {
    render(Toaster);
    push({ text: '<img src=x onerror=alert(1)>已添加', badge: '<b>3</b>' });
    flushSync();
    const toaster = screen.getByTestId('toaster');
    expect(toaster.querySelector('img, b')).toBeNull();
    expect(toaster.textContent).toContain('<img src=x onerror=alert(1)>已添加');
    expect(toaster.textContent).toContain('<b>3</b>');
  });

  it('runs an action on click and dismisses its toast; the hint follows only an undo action', async () => {
    render(Toaster);
    const open = vi.fn();
    push({ text: '提醒', actionLabel: '打开', onAction: open });
    flushSync();
    expect(screen.queryByText('(或按 Ctrl+Z)')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: '打开' }));
    expect(open).toHaveBeenCalledOnce();
    expect(get(toasts)).toEqual([]);

    push({ text: '已删除', actionLabel: '撤销', undo: true, onAction: () => {} });

    flushSync();
    expect(within(screen.getByTestId('toaster')).getByText('(或按 Ctrl+Z)')).toBeTruthy();
  });

  it('counts the undo button as an interaction, so Ctrl+Z after it undoes nothing more', async () => {
    vi.useFakeTimers({ now: 9_000_000 });
    render(Toaster);
    await fireEvent.keyDown(document.body, { key: 'Tab' });
    const earlier = vi.fn();
    push({ text: '已完成「一」', actionLabel: '撤销', undo: true, onAction: earlier });
    flushSync();
    const reverse = vi.fn();
    push({ text: '已完成「二」', actionLabel: '撤销', undo: true, onAction: reverse });
    flushSync();
    const buttons = screen.getAllByRole('button', { name: '撤销' });
    vi.advanceTimersByTime(1);
    await fireEvent.pointerDown(buttons[1]);
    await fireEvent.click(buttons[1]);
    expect(get(toasts).map((t) => t.text)).toEqual(['已完成「一」']);
    await fireEvent.keyDown(document.body, { key: 'z', ctrlKey: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(reverse).toHaveBeenCalledOnce();
    expect(earlier).not.toHaveBeenCalled();
    expect(get(toasts).map((t) => t.text)).toEqual(['已完成「一」']);
    vi.useRealTimers();
  });
});
