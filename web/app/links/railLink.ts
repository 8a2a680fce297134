// The rail's sync button follows the sync status, the account, the switch, the network and the
// stores' readiness; "立即同步" on the rail goes to `syncNow`.
import { derived, readable } from 'svelte/store';
import { AuthStore } from '../../account/authStore';
import { AppStore } from '../../shell/prefs/appStore';
import { connectLayoutActions, railSyncView, syncSource } from '../layout/sources';
import { useSyncStatus } from '../../account/sync/status';
import { syncNow, useUnhydratedStores } from '../../account/sync/wiring';

/** Ages ("3 分钟前", stale) move on with time, not only with new statuses. */
const minuteTick = readable(Date.now(), (set) => {
  const id = setInterval(() => set(Date.now()), 30_000);
  return () => clearInterval(id);
});

export function connectSyncToRail(): () => void {
  connectLayoutActions({ syncNow: () => syncNow() });
  return syncSource.connect(
    derived([useSyncStatus, AuthStore, AppStore, useUnhydratedStores, minuteTick], ([status, auth, app, notHydrated]) =>
      railSyncView(auth.authed && app.syncEnabled, status, Date.now(), { authed: auth.authed, offline: app.offline, notHydrated }),
    ),
  );
}
