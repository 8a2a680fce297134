import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installNewChatShortcut } from '../../shell/root/listeners';
import { AppStore } from '../../shell/prefs/appStore';
import { toasts } from '../../shell/toast/toastStore';
import { installUndoShortcut } from '../../shell/toast/undoShortcut';
import { noteInteraction, registerUndo } from '../../shell/toast/undoHistory';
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

  it('a recorded Ctrl+Z does not undo and a recorded Ctrl+N opens no chat; outside recording both work', async () => {
    installUndoShortcut();
    const newChat = vi.fn();
    const stop = installNewChatShortcut(window, newChat, () => {});
    try {
      render(HotkeyRecorder);
      const undo = vi.fn();
      noteInteraction();
      registerUndo('改了一条', undo);
      await fireEvent.click(recorder());
      const z = new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true });
      window.dispatchEvent(z);
      expect(z.defaultPrevented).toBe(true);
      expect(AppStore.get().hotkey).toBe('Ctrl+Z');
      expect(undo).not.toHaveBeenCalled();

      await fireEvent.click(recorder());
      await key('n', { ctrlKey: true });
      expect(AppStore.get().hotkey).toBe('Ctrl+N');
      expect(newChat).not.toHaveBeenCalled();

      // Recording has ended: the shortcuts are the app's again.
      await key('n', { ctrlKey: true });
      expect(newChat).toHaveBeenCalledOnce();
    } finally {
      stop();
    }
  });
});
