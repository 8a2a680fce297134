import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import HotkeyRecorder from '../../account/settings/HotkeyRecorder.svelte';
import { AppStore } from '../../shell/prefs/appStore';
import { installUndoShortcut } from '../../shell/toast/undoShortcut';
import { noteInteraction, registerUndo } from '../../shell/toast/undoHistory';
import { installNewChatShortcut } from './listeners';

afterEach(() => {
  cleanup();
  void AppStore.setPrefs({ hotkey: 'Alt+Space' });
});

const recorder = () => screen.getByTestId('hotkey-recorder');
const key = (k: string, mods: KeyboardEventInit = {}) => fireEvent.keyDown(window, { key: k, ...mods });

describe('the app\'s shortcuts while the hot-key recorder records', () => {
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
