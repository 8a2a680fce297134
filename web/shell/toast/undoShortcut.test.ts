import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

let t: typeof import('./toastStore');
let u: typeof import('./undoHistory');
let s: typeof import('./undoShortcut');

beforeEach(async () => {
  vi.useFakeTimers({ now: 5_000_000 });
  vi.resetModules();
  t = await import('./toastStore');
  u = await import('./undoHistory');
  s = await import('./undoShortcut'); // installs the shortcut on load
  document.body.innerHTML = '<p id="page" tabindex="-1"></p><input id="field"><textarea id="area"></textarea><div id="rich" contenteditable="true"></div>';
});
afterEach(() => {
  s.uninstallUndoShortcut();
  (document.activeElement as HTMLElement | null)?.blur();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const page = () => document.getElementById('page')!;
const click = () => page().dispatchEvent(new Event('pointerdown', { bubbles: true }));
function key(init: KeyboardEventInit, target: Element = document.activeElement ?? page()): KeyboardEvent {
  const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(e);
  return e;
}
const ctrlZ = () => key({ key: 'z', ctrlKey: true });
const flush = () => vi.advanceTimersByTimeAsync(0);
const texts = () => get(t.toasts).map((x) => x.text);
const later = () => vi.advanceTimersByTime(1);

describe('Ctrl/Cmd+Z', () => {
  it.each<[string, boolean, KeyboardEventInit, string | null]>([
    ['Ctrl+Z', true, { key: 'z', ctrlKey: true }, null],
    ['Cmd+Z', true, { key: 'z', metaKey: true }, null],
    ['Ctrl+Z with caps lock', true, { key: 'Z', ctrlKey: true }, null],
    ['Ctrl+Shift+Z', false, { key: 'Z', ctrlKey: true, shiftKey: true }, null],
    ['Ctrl+Y', false, { key: 'y', ctrlKey: true }, null],
    ['Ctrl+Z in an input field', false, { key: 'z', ctrlKey: true }, 'field'],
    ['Ctrl+Z in a text area', false, { key: 'z', ctrlKey: true }, 'area'],
    ['Ctrl+Z in an editable element', false, { key: 'z', ctrlKey: true }, 'rich'],
  ])('%s undoes the latest change: %s', async (_, undoes, init, focus) => {
    click();
    const run = vi.fn();
    u.registerUndo('改了标题', run);
    if (focus) document.getElementById(focus)!.focus();
    const e = key(init);
    await flush();
    expect(run).toHaveBeenCalledTimes(undoes ? 1 : 0);
    expect(e.defaultPrevented).toBe(undoes);
  });

  it('undoes a change made since the last click and says so with the toast text', async () => {
    click();
    const reverse = vi.fn();
    t.push({ text: '完成了「交房租」', actionLabel: '撤销', undo: true, onAction: reverse });
    ctrlZ();
    await flush();
    expect(reverse).toHaveBeenCalledOnce();
    expect(get(t.toasts)).toMatchObject([{ text: '撤销了 —— 完成了「交房租」', icon: 'undo', actions: [] }]);
  });

  it.each([
    ['a click after the change', () => (later(), click())],
    ['a key press after the change', () => (later(), key({ key: 'a' }))],
    ['Ctrl+Shift+Z after the change', () => (later(), key({ key: 'Z', ctrlKey: true, shiftKey: true }))],
  ])('undoes nothing after %s', async (_, interact) => {
    click();
    const run = vi.fn();
    u.registerUndo('x', run);
    interact();
    const e = ctrlZ();
    await flush();
    expect(run).not.toHaveBeenCalled();
    expect(e.defaultPrevented).toBe(false);
  });

  it('undoes nothing before any interaction, and a lone Control press is not one', async () => {
    const run = vi.fn();
    u.registerUndo('x', run);
    later();
    key({ key: 'Control', ctrlKey: true });
    ctrlZ();
    await flush();
    expect(run).not.toHaveBeenCalled();

    click();
    later();
    u.registerUndo('y', run);
    later();
    key({ key: 'Control', ctrlKey: true });
    ctrlZ();
    await flush();
    expect(run).toHaveBeenCalledOnce();
  });

  it('undoes two changes of one action with two presses, newest first, then stops', async () => {
    click();
    const order: string[] = [];
    u.registerUndo('first', () => order.push('first'));
    u.registerUndo('second', () => order.push('second'));
    ctrlZ();
    ctrlZ();
    ctrlZ();
    await flush();
    expect(order).toEqual(['second', 'first']);
  });

  it('offers "恢复" when the entry has a redo', async () => {
    click();
    const redo = vi.fn();
    u.registerUndo('删除「周会」', () => {}, { redo, key: 'event:delete:i1' });
    ctrlZ();
    await flush();
    const [toast] = get(t.toasts);
    expect(toast.text).toBe('撤销了 —— 删除「周会」');
    expect(toast.actions.map((a) => a.label)).toEqual(['恢复']);
    toast.actions[0].onAction();
    expect(redo).toHaveBeenCalledOnce();
  });

  it('shows only the toast an undo pushes itself', async () => {
    click();
    u.registerUndo('x', () => t.push({ text: '已恢复 3 条' }));
    ctrlZ();
    await flush();
    expect(texts()).toEqual(['已恢复 3 条']);
  });

  it('does not announce an undo that failed, and the change stays undoable', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    click();
    let fails = true;
    const run = vi.fn(async () => {
      if (fails) throw new Error('busy');
    });
    u.registerUndo('改了时间', run);
    ctrlZ();
    await flush();
    expect(texts()).toEqual([]);
    fails = false;
    ctrlZ();
    await flush();
    expect(run).toHaveBeenCalledTimes(2);
    expect(texts()).toEqual(['撤销了 —— 改了时间']);
  });
});
