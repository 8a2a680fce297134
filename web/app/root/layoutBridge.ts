import { derived, type Readable } from 'svelte/store';
import { focusElapsedMs, type FocusState } from '../../planner/focus';
import { accountSource, appSource, connectLayoutActions, focusSource, quotaSource, type LayoutApp, type RailFocus, type RailQuota } from '../layout/sources';
import type { AppState, AppStore } from '../../shell/prefs/appStore';
import { quotaLevel, quotaPercent, quotaRemaining } from '../../shell/prefs/quota';
import type { ToastIcon, ToastOptions } from '../../shell/toast/toastStore';

/** Lets the layouts follow this window's app store and act through it. Answers the disconnect. */
export function connectLayouts(app: AppStore, toast: (o: ToastOptions) => void): () => void {
  const appView: Readable<LayoutApp> = derived(app, (s: AppState) => ({
    view: s.view,
    offline: s.offline,
    privacyMode: s.privacyMode,
    syncEnabled: s.syncEnabled,
    nickname: s.nickname,
    lastRoute: s.lastRoute,
  }));
  const quota: Readable<RailQuota> = derived([app, accountSource], ([s, account]) => {
    const remaining = quotaRemaining(s.quota, account.authed);
    return {
      level: quotaLevel(s.quota, account.authed),
      remaining,
      percent: remaining === null ? null : quotaPercent(remaining),
    };
  });
  const stopApp = appSource.connect(appView);
  const stopQuota = quotaSource.connect(quota);
  connectLayoutActions({
    setView: (v) => app.setView(v as AppState['view']),
    setSettingsFocus: (f) => app.setSettingsFocus(f === 'sync' ? 'sync' : null),
    pushToast: (t) => toast({ text: t.text, icon: t.icon as ToastIcon, ttl: t.ms }),
  });
  return () => {
    stopApp();
    stopQuota();
  };
}

/** The rail's focus badge follows the focus store; elapsed time is counted to the session's last tick. */
export function connectFocusBadge(focus: Readable<FocusState>): () => void {
  return focusSource.connect(
    derived(focus, (s): RailFocus => ({
      active: s.active
        ? { plannedMs: s.active.plannedMs, paused: s.active.pausedAt != null, elapsedMs: focusElapsedMs(s.active, s.active.lastTick) }
        : null,
      breakAt: s.breakAt,
    })),
  );
}
