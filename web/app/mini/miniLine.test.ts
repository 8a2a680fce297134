import { describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { createBus, createFakeBridge, flush } from '../../platform/fakeBridge';
import { createNativePlatform } from '../../platform/native';
import { MINI_ADD_TIMEOUT_MS } from '../../platform/miniAdd';
import { installMiniAutoHide } from './autoHide';
import {
  createMiniBar,
  MINI_ADD_FAILED_TEXT,
  MINI_QUOTA_NEAR_CHIP,
  MINI_QUOTA_OUT_CHIP,
  miniResultLine,
  quotaChip,
  refusalReason,
  type MiniPort,
} from './miniLine';

// Wednesday 16 December 2026, 10:00 in Shanghai.
const T0 = Date.parse('2026-12-16T10:00:00+08:00');
fixedClockQuietConsole(T0);

const TIME_ONLY = '这条只有时间,没说要做什么';

function port(over: Partial<MiniPort> = {}) {
  const calls: string[] = [];
  const p = {
    kind: 'native' as const,
    addDraftInMain: vi.fn(async () => 'i42'),
    removeInMain: vi.fn(async (kind: string, id: string) => void calls.push(`remove ${kind} ${id}`)),
    sayInMain: vi.fn(async (text: string) => void calls.push(`say ${text}`)),
    showMain: vi.fn(async () => void calls.push('showMain')),
    hideWindow: vi.fn(async () => void calls.push('hide')),
    ...over,
  };
  return { p, calls };
}

describe('miniResultLine', () => {
  it.each([
    [{ title: '交周报', dueAt: '2026-12-17T07:00:00.000Z' }, '12月17日 15:00 交周报'],
    [{ title: '开会', startAt: '2027-01-05T01:05:00.000Z', dueAt: '2027-02-01T00:00:00.000Z' }, '1月5日 09:05 开会'],
    [{ title: '买牛奶' }, '未安排 买牛奶'],
  ])('%j → %s', (draft, line) => {
    expect(miniResultLine(draft)).toBe(line);
  });
});

describe('chips and refusals', () => {
  it.each([
    ['near', MINI_QUOTA_NEAR_CHIP],
    ['out', MINI_QUOTA_OUT_CHIP],
    ['half', null],
    ['ample', null],
    ['noaccount', null],
    ['pro', null],
  ] as const)('quota %s', (level, chip) => {
    expect(quotaChip(level)).toBe(chip);
  });

  it.each([
    [new Error('MINI_ADD_TIMEOUT'), null],
    [new Error('MINI_ADD_FAILED'), null],
    [new Error('日程还没读完,这条没加上,稍后再试'), '日程还没读完,这条没加上,稍后再试'],
    ['本地日程没读出来', '本地日程没读出来'],
    ['Error: 草稿不完整: 标题太长', '草稿不完整: 标题太长'],
    [undefined, null],
  ])('%s gives the reason %s', (error, reason) => {
    expect(refusalReason(error)).toBe(reason);
  });
});

describe('submitting a line', () => {
  it('adds a to-do through the main window and shows what was added', async () => {
    const { p } = port();
    const bar = createMiniBar({ platform: p });
    bar.input('  明天 3 点交周报 ');
    await bar.submit();
    expect(p.addDraftInMain).toHaveBeenCalledExactlyOnceWith(
      { kind: 'todo', title: '交周报', dueAt: '2026-12-17T07:00:00.000Z' },
      { kind: 'mini', at: '2026-12-16T02:00:00.000Z' },
    );
    expect(bar.get()).toMatchObject({ text: '', reject: null, busy: false, result: { id: 'i42', draft: { title: '交周报' } } });
    expect(miniResultLine(bar.get().result!.draft)).toBe('12月17日 15:00 交周报');
  });

  it.each([
    [':  明天开会', '明天开会'],
    ['：帮我问问天气', '帮我问问天气'],
  ])('hands a chat line (%s) to the main window at once and clears the input', async (line, carried) => {
    let done = () => {};
    const { p } = port({ sayInMain: vi.fn(() => new Promise<void>((r) => (done = r))) });
    const bar = createMiniBar({ platform: p });
    bar.input(line);
    await bar.submit();
    expect(p.sayInMain).toHaveBeenCalledExactlyOnceWith(carried);
    expect(bar.get().text).toBe('');
    expect(p.addDraftInMain).not.toHaveBeenCalled();
    done();
  });

  it('a failed hand-over is not reported: the line is already cleared', async () => {
    const { p } = port({ sayInMain: vi.fn(async () => Promise.reject('主窗不在')) });
    const bar = createMiniBar({ platform: p });
    bar.input(':问问');
    await bar.submit();
    await flush();
    expect(bar.get()).toMatchObject({ text: '', reject: null });
  });

  it.each([
    ['', null],
    ['   ', null],
    [':', null],
    ['：  ', null],
    ['明天 3 点', TIME_ONLY],
    ['每天', TIME_ONLY],
  ])('%j sends nothing (warning %s) and keeps the line', async (line, warning) => {
    const { p } = port();
    const bar = createMiniBar({ platform: p });
    bar.input(line);
    await bar.submit();
    expect(p.addDraftInMain).not.toHaveBeenCalled();
    expect(p.sayInMain).not.toHaveBeenCalled();
    expect(bar.get()).toMatchObject({ text: line, reject: warning, result: null });
  });

  it('keeps a line typed while the add was on its way; only the submitted line is cleared', async () => {
    let answer: (id: string) => void = () => {};
    const { p } = port({ addDraftInMain: vi.fn(() => new Promise<string>((r) => (answer = r))) });
    const bar = createMiniBar({ platform: p });
    bar.input('交周报');
    const first = bar.submit();
    bar.input('买牛奶');
    answer('i7');
    await first;
    expect(bar.get()).toMatchObject({ text: '买牛奶', busy: false, result: { id: 'i7', draft: { title: '交周报' } } });
  });

  it('allows one add at a time', async () => {
    let answer: (id: string) => void = () => {};
    const { p } = port({ addDraftInMain: vi.fn(() => new Promise<string>((r) => (answer = r))) });
    const bar = createMiniBar({ platform: p });
    bar.input('交周报');
    const first = bar.submit();
    expect(bar.get().busy).toBe(true);
    await bar.submit();
    expect(p.addDraftInMain).toHaveBeenCalledTimes(1);
    answer('i7');
    await first;
    expect(bar.get()).toMatchObject({ busy: false, result: { id: 'i7' } });
  });

  it.each([
    ['no answer in time', new Error('MINI_ADD_TIMEOUT'), null],
    ['an answer without an id', new Error('MINI_ADD_FAILED'), null],
    ['the store refusing', new Error('日程还没读完,这条没加上,稍后再试'), '日程还没读完,这条没加上,稍后再试'],
  ])('%s shows the failure, never "加好了", and keeps the line for another Enter', async (_, error, reason) => {
    const { p } = port({ addDraftInMain: vi.fn(async () => Promise.reject(error)) });
    const bar = createMiniBar({ platform: p });
    bar.input('交周报');
    await bar.submit();
    expect(bar.get()).toMatchObject({ text: '交周报', result: null, reject: MINI_ADD_FAILED_TEXT, rejectReason: reason, busy: false });
    // Typing clears the warning.
    bar.input('交周报 ');
    expect(bar.get().reject).toBeNull();
  });
});

describe('the result card and the keys', () => {
  async function added() {
    const { p, calls } = port();
    const bar = createMiniBar({ platform: p });
    bar.input('明天 3 点交周报');
    await bar.submit();
    return { p, calls, bar };
  }

  it('撤销 removes the to-do in the main window and puts its title back', async () => {
    const { bar, calls } = await added();
    bar.undo();
    await flush();
    expect(calls).toEqual(['remove todo i42']);
    expect(bar.get()).toMatchObject({ text: '交周报', result: null });
  });

  it('改一下 puts the title back and keeps the item', async () => {
    const { bar, calls } = await added();
    bar.edit();
    await flush();
    expect(calls).toEqual([]);
    expect(bar.get()).toMatchObject({ text: '交周报', result: null });
  });

  it('typing removes the card', async () => {
    const { bar } = await added();
    bar.input('x');
    expect(bar.get().result).toBeNull();
  });

  it('Escape removes the card first, then clears the text, then hides the bar', async () => {
    const { bar, calls } = await added();
    bar.escape();
    expect(bar.get()).toMatchObject({ result: null, text: '' });
    bar.escape();
    await flush();
    expect(calls).toEqual(['hide']);

    const typed = port();
    const other = createMiniBar({ platform: typed.p });
    other.input('留着');
    other.escape();
    await flush();
    expect(other.get().text).toBe('');
    expect(typed.calls).toEqual([]);
    other.escape();
    await flush();
    expect(typed.calls).toEqual(['hide']);
  });

  it.each([
    ['native', ['showMain', 'hide']],
    ['mock', ['showMain']],
  ] as const)('Ctrl+Enter in the %s platform brings up the main window and adds nothing', async (kind, expected) => {
    const { p, calls } = port({ kind });
    const bar = createMiniBar({ platform: p });
    bar.input('交周报');
    await bar.openMain();
    await flush();
    expect(calls).toEqual(expected);
    expect(p.addDraftInMain).not.toHaveBeenCalled();
  });

  it('the bar stays when the main window could not be shown', async () => {
    const { p, calls } = port({ showMain: vi.fn(async () => Promise.reject('没有主窗')) });
    const bar = createMiniBar({ platform: p });
    await bar.openMain();
    await flush();
    expect(calls).toEqual([]);
  });

  it('dropped files join the line by name', () => {
    const { p } = port();
    const bar = createMiniBar({ platform: p });
    bar.dropFiles(['/home/u/文档/报告.pdf']);
    expect(bar.get().text).toBe('报告.pdf');
    bar.input('看');
    bar.dropFiles(['/tmp/a.txt', '/tmp/b/']);
    expect(bar.get().text).toBe('看 a.txt b');
    bar.dropFiles(['/']);
    expect(bar.get().text).toBe('看 a.txt b');
  });
});

describe('between the two windows', () => {
  function windows(answer?: (draft: unknown, source: unknown) => string | null | undefined) {
    const bus = createBus();
    const mini = createNativePlatform(createFakeBridge({ label: 'mini', bus }), { mobile: false });
    const main = createNativePlatform(createFakeBridge({ label: 'main', bus }), { mobile: false });
    const seen: unknown[] = [];
    if (answer) main.onAddDraftFromMini((draft, source) => (seen.push({ draft, source }), answer(draft, source)));
    return { bar: createMiniBar({ platform: mini }), seen };
  }

  it('the main window adds it and the bar shows the new id', async () => {
    const { bar, seen } = windows(() => 'i5');
    bar.input('明天交周报');
    await bar.submit();
    expect(seen).toEqual([{ draft: { kind: 'todo', title: '交周报', dueAt: '2026-12-17T13:00:00.000Z' }, source: { kind: 'mini', at: '2026-12-16T02:00:00.000Z' } }]);
    expect(bar.get().result).toMatchObject({ id: 'i5' });
  });

  it.each([
    ['throws', () => {
      throw new Error('日程还没读完,这条没加上,稍后再试');
    }, '日程还没读完,这条没加上,稍后再试'],
    ['answers without an id', () => '', null],
  ])('a main window whose store %s makes the bar say it did not take', async (_, answer, reason) => {
    const { bar } = windows(answer);
    bar.input('交周报');
    await bar.submit();
    expect(bar.get()).toMatchObject({ result: null, reject: MINI_ADD_FAILED_TEXT, rejectReason: reason, text: '交周报' });
  });

  it('no main window listening: the bar gives up after the wait', async () => {
    const { bar } = windows();
    bar.input('交周报');
    const done = bar.submit();
    await vi.advanceTimersByTimeAsync(MINI_ADD_TIMEOUT_MS - 1);
    expect(bar.get().busy).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(bar.get()).toMatchObject({ busy: false, reject: MINI_ADD_FAILED_TEXT, rejectReason: null });
  });
});

describe('auto-hide', () => {
  it('hides on the page blur and on the shell reporting lost focus, until removed', () => {
    let lost = () => {};
    const stopShell = vi.fn();
    const p = { hideWindow: vi.fn(async () => {}), onFocusLost: vi.fn((cb: () => void) => ((lost = cb), stopShell)) };
    const stop = installMiniAutoHide(window, p);
    window.dispatchEvent(new Event('blur'));
    lost();
    expect(p.hideWindow).toHaveBeenCalledTimes(2);
    stop();
    expect(stopShell).toHaveBeenCalledOnce();
    window.dispatchEvent(new Event('blur'));
    expect(p.hideWindow).toHaveBeenCalledTimes(2);
  });
});
