import { afterEach, describe, expect, it, vi } from 'vitest';
import { handleSayFromMini, installNewChatShortcut, installOnlineFlag, installTelemetryFlush, removeFromMini } from './listeners';

const stops: Array<() => void> = [];
afterEach(() => {
  stops.splice(0).forEach((s) => s());
  vi.useRealTimers();
});

function online(on: boolean) {
  Object.defineProperty(window.navigator, 'onLine', { value: on, configurable: true });
}

describe('installOnlineFlag', () => {
  it('sets the flag at once and on every online/offline event', () => {
    const setOffline = vi.fn();
    online(false);
    stops.push(installOnlineFlag(window, setOffline));
    expect(setOffline).toHaveBeenLastCalledWith(true);
    online(true);
    window.dispatchEvent(new Event('online'));
    expect(setOffline).toHaveBeenLastCalledWith(false);
    online(false);
    window.dispatchEvent(new Event('offline'));
    expect(setOffline).toHaveBeenLastCalledWith(true);
    expect(setOffline).toHaveBeenCalledTimes(3);
  });
});

describe('Ctrl+N', () => {
  const press = (init: KeyboardEventInit, target: EventTarget = window) => {
    const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(e);
    return e;
  };

  it.each([
    [{ key: 'n', ctrlKey: true }, true],
    [{ key: 'N', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'n', metaKey: true }, false],
    [{ key: 'n', ctrlKey: true, metaKey: true }, false],
    [{ key: 'n' }, false],
    [{ key: 'm', ctrlKey: true }, false],
  ])('%j starts a new chat: %s', (init, taken) => {
    const newSession = vi.fn();
    const setView = vi.fn();
    stops.push(installNewChatShortcut(window, newSession, setView));
    const e = press(init);
    expect(e.defaultPrevented).toBe(taken);
    expect(newSession).toHaveBeenCalledTimes(taken ? 1 : 0);
    if (taken) expect(setView).toHaveBeenCalledWith('today');
  });

  it('works while typing in a text field, without inserting the character', () => {
    const area = document.createElement('textarea');
    document.body.append(area);
    area.focus();
    const newSession = vi.fn();
    stops.push(installNewChatShortcut(window, newSession, vi.fn()));
    const e = press({ key: 'n', ctrlKey: true }, area);
    expect(e.defaultPrevented).toBe(true);
    expect(newSession).toHaveBeenCalled();
    area.remove();
  });
});

describe('telemetry flush', () => {
  let state: DocumentVisibilityState = 'visible';
  afterEach(() => {
    state = 'visible';
    vi.restoreAllMocks();
  });
  const hide = () => {
    state = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
  };
  const show = () => {
    state = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
  };

  it.each<[string, (quit: () => void) => void, number]>([
    ['the page being left', () => void window.dispatchEvent(new Event('pagehide')), 1],
    ['the window being hidden', hide, 1],
    ['the window being shown', show, 0],
    ['a quit request', (quit) => quit(), 1],
    ['a minute going by', () => void vi.advanceTimersByTime(60_000), 1],
    ['59 seconds going by', () => void vi.advanceTimersByTime(59_999), 0],
  ])('flushes on %s', (_name, trigger, times) => {
    vi.useFakeTimers();
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state);
    const flush = vi.fn();
    let quit: () => void = () => {};
    const stop = installTelemetryFlush(window, flush, (cb) => void (quit = cb));
    trigger(quit);
    expect(flush).toHaveBeenCalledTimes(times);
    stop();
    state = 'visible';
  });

  it('stops every trigger, the quit listener included', () => {
    vi.useFakeTimers();
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state);
    const flush = vi.fn();
    const unlisten = vi.fn();
    const stop = installTelemetryFlush(window, flush, () => unlisten);
    stop();
    vi.advanceTimersByTime(120_000);
    window.dispatchEvent(new Event('pagehide'));
    hide();
    expect(flush).not.toHaveBeenCalled();
    expect(unlisten).toHaveBeenCalledOnce();
    state = 'visible';
  });
});

describe('text from the mini bar', () => {
  const hooks = (mode: 'draft' | 'send') => ({ submitMode: vi.fn(() => mode), setDraft: vi.fn(), send: vi.fn() });

  it('ignores blank text', () => {
    const h = hooks('send');
    const setView = vi.fn();
    handleSayFromMini('  ', h, setView);
    expect(setView).not.toHaveBeenCalled();
    expect(h.send).not.toHaveBeenCalled();
    expect(h.setDraft).not.toHaveBeenCalled();
  });

  it.each([
    ['send', 'send'],
    ['draft', 'setDraft'],
  ] as const)('mode %s goes to %s, trimmed, on the today view', (mode, target) => {
    const h = hooks(mode);
    const setView = vi.fn();
    handleSayFromMini(' 明天三点开会 ', h, setView);
    expect(setView).toHaveBeenCalledWith('today');
    expect(h[target]).toHaveBeenCalledExactlyOnceWith('明天三点开会');
    expect(h[target === 'send' ? 'setDraft' : 'send']).not.toHaveBeenCalled();
  });
});

describe('removals from the mini bar', () => {
  it.each([
    ['todo', 'deleteTodo'],
    ['event', 'deleteEvent'],
    ['slot', 'deleteEvent'],
  ] as const)('kind %s deletes through %s', (kind, target) => {
    const h = { deleteTodo: vi.fn(), deleteEvent: vi.fn() };
    removeFromMini(kind, 'i42', h);
    expect(h[target]).toHaveBeenCalledExactlyOnceWith('i42');
  });
});
