import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import DesktopLayout from './DesktopLayout.svelte';
import MobileLayout from './MobileLayout.svelte';
import { appSource, connectLayoutActions, resetLayoutActions, type LayoutApp } from './sources';

const app: LayoutApp = { view: 'today', offline: false, privacyMode: false, syncEnabled: false, nickname: '', lastRoute: null };

function setWidth(width: number) {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true, writable: true });
  window.dispatchEvent(new Event('resize'));
}

function coarsePointer(coarse: boolean) {
  window.matchMedia = vi.fn((query: string) => ({ matches: coarse && query === '(pointer: coarse)' }) as MediaQueryList);
}

const chatBox = () => document.querySelector<HTMLElement>('.chat-box')!;

beforeEach(() => {
  appSource.set(app);
  setWidth(1500);
  coarsePointer(false);
});
afterEach(() => {
  cleanup();
  resetLayoutActions();
});

describe('MobileLayout', () => {
  it('keeps every tab mounted and shows only the current one', async () => {
    render(MobileLayout, { gateVisible: false });
    const panes = () => [...document.querySelectorAll<HTMLElement>('.tab-pane')];
    const chatPane = panes()[0];
    const state = () => panes().map((p) => [p.dataset.tab, p.getAttribute('aria-hidden'), p.inert]);
    expect(state()).toEqual([
      ['chat', null, false],
      ['schedule', 'true', true],
      ['me', 'true', true],
    ]);
    // The chat tab holds buttons of its own; the tabs are the bottom bar's.
    const tabs = [...document.querySelectorAll<HTMLElement>('.bottom-bar button')];
    expect(tabs.map((t) => t.textContent?.trim())).toEqual(['对话', '日程', '我的']);
    expect(tabs.map((t) => t.getAttribute('aria-current'))).toEqual(['page', null, null]);
    await fireEvent.click(tabs[1]);
    expect(state()[0]).toEqual(['chat', 'true', true]);
    expect(state()[1]).toEqual(['schedule', null, false]);
    expect(tabs[1].getAttribute('aria-current')).toBe('page');
    await fireEvent.click(tabs[0]);
    // The same element, never re-created: its scroll position and draft survive.
    expect(panes()[0]).toBe(chatPane);
  });
});

describe('DesktopLayout', () => {
  it('shows the rail beside the current view, and nothing for an unknown view', async () => {
    connectLayoutActions({ setView: (view) => appSource.set({ ...app, view }) });
    render(DesktopLayout, { gateVisible: false });
    const root = screen.getByTestId('main-root');
    expect(root.classList.contains('desktop')).toBe(true);
    expect(root.querySelector('.left-rail')).toBeTruthy();
    expect(root.querySelector('[data-view]')?.getAttribute('data-view')).toBe('today');
    expect(root.querySelector('.chat-box')).toBeNull();
    await fireEvent.click(screen.getByTitle('专注'));
    expect(root.querySelector('[data-view]')?.getAttribute('data-view')).toBe('focus');
    expect(root.querySelector('.chat-box')).toBeTruthy();
    appSource.set({ ...app, view: 'nowhere' });
    await Promise.resolve();
    expect(root.querySelector('[data-view]')).toBeNull();
  });

  it('is inert while the login gate is up', () => {
    render(DesktopLayout, { gateVisible: true });
    const root = screen.getByTestId('main-root');
    expect([root.inert, root.dataset.gateInert]).toEqual([true, '1']);
  });

  it('picks the phone layout once, on mount', async () => {
    coarsePointer(true);
    setWidth(390);
    render(DesktopLayout, { gateVisible: false });
    expect(screen.getByTestId('main-root').classList.contains('mobile')).toBe(true);
    setWidth(1200);
    await Promise.resolve();
    expect(screen.getByTestId('main-root').classList.contains('mobile')).toBe(true);
  });
});
