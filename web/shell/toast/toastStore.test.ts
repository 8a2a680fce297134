import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

let t: typeof import('./toastStore');
let u: typeof import('./undoHistory');
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  t = await import('./toastStore');
  u = await import('./undoHistory');
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  document.body.innerHTML = '<div data-testid="toaster"><button id="inside">撤销</button></div><p id="outside"></p>';
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const shown = () => get(t.toasts);
const texts = () => shown().map((x) => x.text);
const press = (target: Element, init: KeyboardEventInit = { key: 'a' }) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }));
const click = (target: Element) => target.dispatchEvent(new Event('pointerdown', { bubbles: true }));
const withAction = (text: string, extra: object = {}) => t.push({ text, actionLabel: '打开', onAction: () => {}, ...extra });

describe('ToastStore list', () => {
  it('shows the last three of four pushes, ids counting from 1', () => {
    for (const text of ['一', '二', '三', '四']) t.push({ text });
    expect(shown().map((x) => [x.id, x.text])).toEqual([
      [2, '二'],
      [3, '三'],
      [4, '四'],
    ]);
  });

  it('fills in the defaults and resolves the one-action shorthand', () => {
    const onAction = vi.fn();
    t.push({ text: 'a' });
    t.push({ text: 'b', icon: 'bell', badge: '3', ttl: 800, actionLabel: '看看', onAction, scope: 's', key: 'k' });
    t.push({ text: 'c', actionLabel: '缺回调' });
    const [a, b, c] = shown();
    expect(a).toMatchObject({ icon: 'check', ttl: 5000, actions: [] });
    expect(b).toMatchObject({ icon: 'bell', badge: '3', ttl: 800, scope: 's', key: 'k', actions: [{ label: '看看', onAction }] });
    expect(c.actions).toEqual([]);
  });

  it('dismisses by scope and by key', () => {
    t.push({ text: 'a', scope: 'trash' });
    t.push({ text: 'b', key: 'remove:goal:g1' });
    t.push({ text: 'c', scope: 'trash' });
    t.dismissScope('trash');
    expect(texts()).toEqual(['b']);
    t.dismissKey('remove:goal:g1');
    expect(texts()).toEqual([]);
  });
});

describe('hold times', () => {
  it('dismisses a toast without actions after its ttl', () => {
    t.push({ text: 'a', ttl: 1000 });
    vi.advanceTimersByTime(999);
    expect(texts()).toEqual(['a']);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
    expect(warn).not.toHaveBeenCalled();
  });

  it('keeps an action toast 120000 ms by default, or its positive holdMs', () => {
    withAction('default');
    withAction('short', { holdMs: 3000, ttl: 10 });
    vi.advanceTimersByTime(3000);
    expect(texts()).toEqual(['default']);
    vi.advanceTimersByTime(116_999);
    expect(texts()).toEqual(['default']);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([0, -5, Number.NaN, Number.POSITIVE_INFINITY, '3000'])('falls back to 120000 ms with a warning for holdMs %s', (holdMs) => {
    withAction('回执', { holdMs });
    expect(warn).toHaveBeenCalledWith('[toast] holdMs 用不了(要正的有限数),已退回默认兜底:', holdMs, '回执');
    vi.advanceTimersByTime(119_999);
    expect(texts()).toEqual(['回执']);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
  });

  it('ignores holdMs on a toast without actions, with a warning', () => {
    t.push({ text: '好了', holdMs: 60000, ttl: 2000 });
    expect(warn).toHaveBeenCalledWith('[toast] holdMs 只对带动作的回执有效 —— 这条没有动作,已按 ttl 收场:', '好了');
    vi.advanceTimersByTime(2000);
    expect(texts()).toEqual([]);
  });

  it('lets the timer of a toast pushed out by the limit run harmlessly', () => {
    t.push({ text: 'old', ttl: 100 });
    for (const text of ['a', 'b', 'c']) t.push({ text, ttl: 5000 });
    vi.advanceTimersByTime(100);
    expect(texts()).toEqual(['a', 'b', 'c']);
  });
});

describe('dismiss on input', () => {
  it.each<[string, boolean, (inside: Element, outside: Element) => void]>([
    ['a key press outside the toaster', true, (_, out) => press(out)],
    ['a pointer press outside the toaster', true, (_, out) => click(out)],
    ['a pointer press inside the toaster', false, (inside) => click(inside)],
    ['a key press inside the toaster', false, (inside) => press(inside, { key: 'Enter' })],
    ['Control on its own', false, (_, out) => press(out, { key: 'Control', ctrlKey: true })],
    ['Meta on its own', false, (_, out) => press(out, { key: 'Meta', metaKey: true })],
    ['the undo chord', false, (_, out) => press(out, { key: 'z', ctrlKey: true })],
    ['Ctrl+Shift+Z', true, (_, out) => press(out, { key: 'Z', ctrlKey: true, shiftKey: true })],
  ])('%s dismisses action toasts: %s', (_, dismissed, act) => {
    t.push({ text: 'plain' });
    withAction('one');
    withAction('two');
    act(document.getElementById('inside')!, document.getElementById('outside')!);
    expect(texts()).toEqual(dismissed ? ['plain'] : ['plain', 'one', 'two']);
  });

  it('stops listening once no action toast is left', () => {
    const remove = vi.spyOn(window, 'removeEventListener');
    withAction('one');
    t.dismiss(shown()[0].id);
    expect(remove.mock.calls.map((c) => c[0]).sort()).toEqual(['keydown', 'pointerdown']);
  });
});

describe('undo actions', () => {
  it('registers the toast text in the history and reverses the change once, by button or by id', async () => {
    const reverse = vi.fn();
    t.push({ text: '已完成「写周报」', actions: [{ label: '撤销', onAction: reverse, undo: true }] });
    const toast = shown()[0];
    const entry = u.latestUndoable(0);
    expect(entry?.label).toBe('已完成「写周报」');

    await toast.actions[0].onAction();
    expect(reverse).toHaveBeenCalledTimes(1);
    expect(texts()).toEqual([]);
    expect(await u.undoById(entry!.id)).toBe(false);
    await toast.actions[0].onAction();
    expect(reverse).toHaveBeenCalledTimes(1);
  });

  it('dismisses the toast only after an asynchronous undo has finished, and keeps it when the undo fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let finish!: () => void;
    t.push({ text: 'a', actionLabel: '撤销', undo: true, onAction: () => new Promise<void>((r) => (finish = r)) });
    t.push({ text: 'b', actionLabel: '撤销', undo: true, onAction: () => Promise.reject(new Error('gone')) });
    const [a, b] = shown();
    const undoing = a.actions[0].onAction();
    await vi.advanceTimersByTimeAsync(0);
    expect(texts()).toEqual(['a', 'b']);
    finish();
    expect(await undoing).toBe(true);
    expect(texts()).toEqual(['b']);
    expect(await b.actions[0].onAction()).toBe(false);
    expect(texts()).toEqual(['b']);
  });
});
