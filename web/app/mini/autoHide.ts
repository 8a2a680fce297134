import type { Platform, Unlisten } from '../../platform/types';

/**
 * The bar goes away when the user turns elsewhere: on the page's blur and when the shell reports
 * that the window lost the focus. Answers the removal of both hooks.
 */
export function installMiniAutoHide(win: Window, platform: Pick<Platform, 'hideWindow' | 'onFocusLost'>): Unlisten {
  const hide = () => void platform.hideWindow().catch(() => {});
  win.addEventListener('blur', hide);
  const stopShell = platform.onFocusLost?.(hide);
  return () => {
    win.removeEventListener('blur', hide);
    stopShell?.();
  };
}
