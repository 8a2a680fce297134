import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AppStore } from '../../shell/prefs/appStore';
import { toasts } from '../../shell/toast/toastStore';
import { get } from 'svelte/store';
import HotkeyRecorder from './HotkeyRecorder.svelte';

afterEach(() => {
  cleanup();
  void AppStore.setPrefs({ hotkey: 'Alt+Space' });
});

const recorder = () => screen.getByTestId('hotkey-recorder');
const key = (k: string, mods: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key: k, ...mods });

describe('HotkeyRecorder', () => {
  it('saves Ctrl+Shift+K, ends recording and confirms; K alone is ignored', async () => {
    render(HotkeyRecorder);
    await fireEvent.click(recorder());
    expect(recorder().textContent).toContain('按下新组合键…(Esc 取消)');
    await key('k');
    await key('Shift', { shiftKey: true });
    expect(AppStore.get().hotkey).toBe('Alt+Space');
    expect(recorder().textContent).toContain('按下新组合键');
    await key('K', { ctrlKey: true, shiftKey: true });
    expect(AppStore.get().hotkey).toBe('Ctrl+Shift+K');
    expect(recorder().textContent).toContain('Ctrl+Shift+K');
    expect(get(toasts).at(-1)?.text).toBe('快捷键已保存并生效');
  });

  it('Escape leaves the old combination; the compact form reads 换个快捷键', async () => {
    render(HotkeyRecorder, { compact: true });
    expect(recorder().textContent?.trim()).toBe('换个快捷键');
    await fireEvent.click(recorder());
    await key('Escape');
    expect(recorder().textContent?.trim()).toBe('换个快捷键');
    expect(AppStore.get().hotkey).toBe('Alt+Space');
  });
});
