import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import Card from './Card.svelte';
import Dropdown from './Dropdown.svelte';
import PopoverHost from './fixtures/PopoverHost.svelte';
import RowList from './fixtures/RowList.svelte';
import ProgressBar from './ProgressBar.svelte';
import Switch from './Switch.svelte';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('ProgressBar', () => {
  it.each([
    [-1, 'pulse', null],
    [130, 'fill', '100%'],
    [42, 'fill', '42%'],
    [0, 'fill', '0%'],
  ])('percent %s', (percent, kind, width) => {
    const { container } = render(ProgressBar, { percent });
    const fill = container.querySelector<HTMLElement>('.fill')!;
    if (kind === 'pulse') {
      expect(fill.classList.contains('pulse')).toBe(true);
      expect(fill.style.width).toBe('33.333%');
    } else {
      expect(fill.classList.contains('pulse')).toBe(false);
      expect(fill.style.width).toBe(width);
    }
  });
});

describe('Switch', () => {
  it('reports its state and asks for the other one on click', async () => {
    const onChange = vi.fn();
    render(Switch, { on: true, onChange, 'aria-label': '提醒' });
    const button = screen.getByRole('button', { name: '提醒' });
    expect(button.getAttribute('aria-pressed')).toBe('true');
    await fireEvent.click(button);
    expect(onChange).toHaveBeenCalledWith(false);
  });
});

describe('Card', () => {
  const children = createRawSnippet(() => ({ render: () => '<div><input id="field" /><span>内容</span></div>' }));

  it('acts as a button for Enter on itself only', async () => {
    const onClick = vi.fn();
    const onkeydown = vi.fn();
    render(Card, { onClick, onkeydown, children });
    const card = screen.getByRole('button');
    expect(card.tabIndex).toBe(0);
    await fireEvent.keyDown(document.getElementById('field')!, { key: 'Enter' });
    expect(onClick).not.toHaveBeenCalled();
    await fireEvent.keyDown(card, { key: 'Enter' });
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(onkeydown).toHaveBeenCalledTimes(2);
  });

  it('is no button without onClick', () => {
    render(Card, { children });
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('Dropdown', () => {
  const options = [
    { v: '5', label: '5 分钟' },
    { v: '15', label: '15 分钟' },
  ];

  it('shows the raw value when no option matches', () => {
    render(Dropdown, { value: '7', options, onPick: () => {} });
    expect(screen.getByRole('button').textContent?.trim()).toBe('7');
  });

  it('picks a row, marks the current one and closes', async () => {
    const onPick = vi.fn();
    render(Dropdown, { value: '15', options, onPick });
    await fireEvent.click(screen.getByRole('button', { name: '15 分钟' }));
    const rows = screen.getAllByRole('option');
    expect(rows.map((r) => r.getAttribute('aria-selected'))).toEqual(['false', 'true']);
    await fireEvent.click(rows[0]);
    expect(onPick).toHaveBeenCalledWith('5');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('closes on a press outside but not on one inside', async () => {
    render(Dropdown, { value: '5', options, onPick: () => {} });
    await fireEvent.click(screen.getByRole('button'));
    await fireEvent.mouseDown(screen.getByRole('listbox'));
    expect(screen.queryByRole('listbox')).not.toBeNull();
    await fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('takes Escape for itself: the handlers behind it never see it', async () => {
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    render(Dropdown, { value: '5', options, onPick: () => {} });
    await fireEvent.click(screen.getByRole('button'));
    await fireEvent.keyDown(screen.getAllByRole('option')[0], { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(behind).not.toHaveBeenCalled();
    // Closed, Escape goes on as usual.
    await fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(behind).toHaveBeenCalledTimes(1);
    window.removeEventListener('keydown', behind);
  });
});

describe('AnchoredPopover', () => {
  function setup() {
    const props = { onClose: vi.fn(), onAnchor: vi.fn(), onOuterKey: vi.fn() };
    render(PopoverHost, props);
    const pop = document.querySelector<HTMLElement>('[data-anchored-pop]')!;
    return { ...props, pop };
  }

  it('lives in the top layer, fixed under its anchor', () => {
    const { pop } = setup();
    expect(pop.parentElement).toBe(document.body);
    expect(pop.style.width).toBe('200px');
  });

  it('closes on a press outside, not on the anchor or inside', async () => {
    const { onClose, onAnchor } = setup();
    await fireEvent.pointerDown(document.getElementById('inside')!);
    await fireEvent.pointerDown(document.getElementById('anchor')!);
    expect(onAnchor).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    await fireEvent.pointerDown(document.getElementById('elsewhere')!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on Escape without passing it on', async () => {
    const { onClose, onOuterKey } = setup();
    await fireEvent.keyDown(document.getElementById('inside')!, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onOuterKey).not.toHaveBeenCalled();
  });
});

describe('RowBoundary', () => {
  it('costs one row for one broken record, and logs it', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { container } = render(RowList, {
      rows: [{ title: 'a' }, { title: 'b', fail: new Error('坏了') }, { title: 'c', fail: 'plain text' }, { title: 'd' }],
    });
    expect([...container.querySelectorAll('[data-row]')].map((e) => e.textContent)).toEqual(['a', 'd']);
    expect([...container.querySelectorAll('[data-fallback]')].map((e) => [e.getAttribute('data-fallback'), e.textContent])).toEqual([
      ['b', '坏了'],
      ['c', 'plain text'],
    ]);
    const logged = log.mock.calls.filter((c) => c[0] === '[RowBoundary] 这一条渲染失败:');
    expect(logged).toHaveLength(2);
    expect(logged.every((c) => c[1] instanceof Error)).toBe(true);
  });
});
