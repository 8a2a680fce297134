import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { fixedClockQuietConsole } from '../../testClock';
import { flush } from '../../platform/fakeBridge';

const T0 = Date.parse('2026-12-16T10:00:00+08:00');
fixedClockQuietConsole(T0);

let tl: typeof import('@testing-library/svelte');
// The first compile of the component and its imports is slow on a busy machine; each test then loads
// the compiled modules afresh.
beforeAll(async () => {
  await import('@testing-library/svelte');
  await import('./MiniBar.svelte');
});
afterEach(() => {
  tl?.cleanup();
  document.body.innerHTML = '';
});

function fakePlatform(kind: 'native' | 'mock' = 'native') {
  const calls: string[] = [];
  let drop: (paths: string[]) => void = () => {};
  let lost: () => void = () => {};
  const platform = {
    kind,
    addDraftInMain: vi.fn(async (draft: unknown) => (calls.push('add ' + JSON.stringify(draft)), 'i42')),
    removeInMain: vi.fn(async (k: string, id: string) => void calls.push(`remove ${k} ${id}`)),
    sayInMain: vi.fn(async (t: string) => void calls.push('say ' + t)),
    showMain: vi.fn(async () => void calls.push('showMain')),
    hideWindow: vi.fn(async () => void calls.push('hide')),
    onFocusLost: vi.fn((cb: () => void) => ((lost = cb), () => (lost = () => {}))),
    onFileDrop: vi.fn((cb: (p: string[]) => void) => ((drop = cb), () => {})),
  };
  return { platform, calls, drop: (p: string[]) => drop(p), lose: () => lost() };
}

async function mount(kind: 'native' | 'mock' = 'native') {
  vi.resetModules();
  tl = await import('@testing-library/svelte');
  const { AppStore } = await import('../../shell/prefs/appStore');
  const { default: MiniBar } = await import('./MiniBar.svelte');
  const fake = fakePlatform(kind);
  tl.render(MiniBar, { platform: fake.platform as never });
  await flush();
  const input = document.querySelector<HTMLInputElement>('[data-testid="mini-input"]')!;
  const type = async (text: string) => {
    await tl.fireEvent.input(input, { target: { value: text } });
  };
  const key = (init: KeyboardEventInit & { keyCode?: number }) => tl.fireEvent.keyDown(input, init);
  return { ...fake, AppStore, input, type, key };
}

const q = (id: string) => document.querySelector(`[data-testid="${id}"]`);

describe('MiniBar', () => {
  it('shows its line with the placeholder and the hint, and takes the focus', async () => {
    const { input } = await mount();
    expect(input.placeholder).toBe('记一条待办 ——「明天 3 点交周报」;「:」开头是聊天');
    expect(document.activeElement).toBe(input);
    expect(q('mini-offline')).toBeNull();
    // The placeholder has the line to itself; the keys' hint shows once something is typed.
    expect(q('mini-hint')).toBeNull();
  });

  it('Enter adds, the card shows what was added, and 撤销 takes it back into the line', async () => {
    const { input, type, key, calls } = await mount();
    await type('明天 3 点交周报');
    expect(q('time-mirror')?.querySelectorAll('mark')).toHaveLength(2);
    await key({ key: 'Enter' });
    await flush();
    expect(calls[0]).toBe('add {"kind":"todo","title":"交周报","dueAt":"2026-12-17T07:00:00.000Z"}');
    expect(q('mini-result')?.textContent).toContain('Mivo · 刚刚');
    expect(q('mini-result')?.textContent).toContain('加好了 —— 12月17日 15:00 交周报');
    expect(input.value).toBe('');
    await tl.fireEvent.click(q('mini-undo')!);
    await flush();
    expect(calls.at(-1)).toBe('remove todo i42');
    expect(input.value).toBe('交周报');
    expect(q('mini-result')).toBeNull();
    expect(document.activeElement).toBe(input);
  });

  it('Enter while an input method composes, or with Shift, adds nothing', async () => {
    const { type, key, calls } = await mount();
    await type('交周报');
    await key({ key: 'Enter', isComposing: true });
    await key({ key: 'Enter', keyCode: 229 });
    await key({ key: 'Enter', shiftKey: true });
    await flush();
    expect(calls).toEqual([]);
  });

  it('a time alone is refused with the warning card', async () => {
    const { type, key, input } = await mount();
    await type('明天 3 点');
    await key({ key: 'Enter' });
    await flush();
    expect(q('mini-reject')?.textContent?.trim()).toBe('这条只有时间,没说要做什么');
    expect(input.value).toBe('明天 3 点');
  });

  it('Ctrl+Enter brings up the main window and hides the bar; Escape on an empty bar hides it', async () => {
    const { type, key, calls } = await mount();
    await type('交周报');
    expect(q('mini-hint')?.textContent).toBe('Esc 隐藏 · Ctrl+Enter 主窗');
    await key({ key: 'Enter', ctrlKey: true });
    await flush();
    expect(calls).toEqual(['showMain', 'hide']);
    await key({ key: 'Escape' });
    await key({ key: 'Escape' });
    await flush();
    expect(calls).toEqual(['showMain', 'hide', 'hide']);
  });

  it('hides when it loses the focus while the preference is on, and not once it is off', async () => {
    const { calls, lose, AppStore } = await mount();
    window.dispatchEvent(new Event('blur'));
    lose();
    await flush();
    expect(calls).toEqual(['hide', 'hide']);
    void AppStore.setPrefs({ miniAutoHide: false });
    await flush();
    window.dispatchEvent(new Event('blur'));
    lose();
    await flush();
    expect(calls).toEqual(['hide', 'hide']);
  });

  it('outside the shell it never hides itself', async () => {
    const { calls } = await mount('mock');
    window.dispatchEvent(new Event('blur'));
    await flush();
    expect(calls).toEqual([]);
  });

  it('files dropped on the window join the line; offline shows its chip', async () => {
    const { drop, input, AppStore } = await mount();
    drop(['/home/u/报告.pdf']);
    await flush();
    expect(input.value).toBe('报告.pdf');
    AppStore.setOffline(true);
    await flush();
    expect(q('mini-offline')?.textContent).toBe('离线');
  });
});
