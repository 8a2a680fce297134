import type { Readable } from 'svelte/store';
import type { Prefs } from '../../shell/prefs/prefs';
import type { ToastOptions } from '../../shell/toast/toastStore';

type SyncPrefs = Pick<Prefs, 'privacyMode' | 'syncEnabled' | 'syncEnabledBeforePrivacy'>;

export const PRIVACY_ON_TEXT = '已断开云同步 · 数据只存本机';
export const PRIVACY_OFF_TEXT = '云同步已恢复';
export const SYNC_HELD_TEXT = '隐私模式开着 —— 云同步保持关闭;要恢复请先关掉隐私模式';
export const PRIVACY_TOAST_MS = 6000;

const remembered = (v: boolean | undefined): v is boolean => typeof v === 'boolean';

/**
 * The preference change for a new privacy state: turning privacy on keeps sync off and remembers
 * the switch (unless something is remembered already); turning it off gives the remembered value back.
 */
export function privacySyncPatch(prefs: SyncPrefs, privacyOn: boolean): Partial<Prefs> {
  const before = prefs.syncEnabledBeforePrivacy;
  if (privacyOn) {
    return remembered(before) ? { syncEnabled: false } : { syncEnabled: false, syncEnabledBeforePrivacy: prefs.syncEnabled };
  }
  return remembered(before) ? { syncEnabled: before, syncEnabledBeforePrivacy: undefined } : {};
}

export interface PrivacySyncDeps {
  /** The preferences with the flag that says whether the stored ones have been read. */
  prefs: Readable<SyncPrefs & { prefsHydrated: boolean }>;
  setPrefs: (patch: Partial<Prefs>) => unknown;
  toast: (o: ToastOptions) => void;
  mobile: boolean;
}

/**
 * On a phone, privacy mode and cloud sync exclude each other; on the desktop nothing is coupled. Only
 * changes made after the stored preferences were read count: loading a stored privacy mode is no
 * change of it, and must neither toast nor queue a write on every start.
 */
export function watchPrivacySync(deps: PrivacySyncDeps): () => void {
  if (!deps.mobile) return () => {};
  let prev: SyncPrefs | null = null;
  const stop = deps.prefs.subscribe((next) => {
    if (!next.prefsHydrated) return;
    const before = prev;
    prev = { privacyMode: next.privacyMode, syncEnabled: next.syncEnabled, syncEnabledBeforePrivacy: next.syncEnabledBeforePrivacy };
    if (!before) return;
    if (next.privacyMode !== before.privacyMode) {
      deps.setPrefs(privacySyncPatch(next, next.privacyMode));
      deps.toast({ text: next.privacyMode ? PRIVACY_ON_TEXT : PRIVACY_OFF_TEXT, icon: 'check', ttl: PRIVACY_TOAST_MS });
    } else if (before.privacyMode && next.privacyMode && !before.syncEnabled && next.syncEnabled) {
      deps.setPrefs({ syncEnabled: false });
      deps.toast({ text: SYNC_HELD_TEXT, icon: 'bell', ttl: PRIVACY_TOAST_MS });
    }
  });
  return stop;
}
