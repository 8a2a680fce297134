import { cleanup, render } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import PageWithChat from './PageWithChat.svelte';

function setWidth(width: number) {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true, writable: true });
  window.dispatchEvent(new Event('resize'));
}

const chatBox = () => document.querySelector<HTMLElement>('.chat-box')!;

afterEach(() => {
  cleanup();
  setWidth(1500);
});

describe('PageWithChat', () => {
  beforeEach(() => setWidth(1500));

  it('collapses below 800 px whatever the flag, and restores the choice when wider', async () => {
    render(PageWithChat);
    expect(chatBox().style.width).toBe('424px');
    setWidth(799);
    await Promise.resolve();
    expect(chatBox().style.width).toBe('46px');
    setWidth(800);
    await Promise.resolve();
    expect(chatBox().style.width).toBe('424px');
  });

  it('lets the panel toggle the collapsed flag', async () => {
    const { createRawSnippet } = await import('svelte');
    let toggle: (() => void) | undefined;
    const chat = createRawSnippet((args: () => { collapsed: boolean; toggle: () => void }) => ({
      render: () => `<button data-collapsed="${args().collapsed}">对话</button>`,
      setup: () => {
        toggle = args().toggle;
      },
    }));
    render(PageWithChat, { chat });
    toggle!();
    await Promise.resolve();
    expect(chatBox().style.width).toBe('46px');
    setWidth(700);
    await Promise.resolve();
    toggle!();
    await Promise.resolve();
    // Still collapsed by the width; the flag's choice comes back once the window is wide again.
    expect(chatBox().style.width).toBe('46px');
    setWidth(1200);
    await Promise.resolve();
    expect(chatBox().style.width).toBe('424px');
  });
});
