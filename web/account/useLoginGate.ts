// The gate of this window: forced while a method is open and nobody is signed in, visible while the dialog is open.
import { derived, type Readable } from 'svelte/store';
import { AppStore, type AppState } from '../shell/prefs/appStore';
import { AuthStore, type AuthState } from './authStore';
import { loginDialogVisible, loginGateVisible, methodsSettled, type LoginGateInput } from './gate';

export function gateInput(a: AuthState, p: Pick<AppState, 'prefsHydrated'>): LoginGateInput {
  return {
    enabled: a.enabled,
    prefsHydrated: p.prefsHydrated,
    methodsState: a.methodsState,
    anyAvailable: a.anyAvailable,
    authed: a.authed,
    showLogin: a.showLogin,
  };
}

export interface LoginGate {
  forced: boolean;
  visible: boolean;
}

interface GateDeps {
  auth: Readable<AuthState>;
  app: Readable<AppState>;
  markEntered: () => void;
}

/** The gate's two flags; marks the user as entered whenever the methods settle with the gate down. */
export function useLoginGate(deps: Partial<GateDeps> = {}): Readable<LoginGate> {
  const auth = deps.auth ?? AuthStore;
  const app = deps.app ?? AppStore;
  const markEntered = deps.markEntered ?? (() => AppStore.markEntered());
  return derived([auth, app], ([a, p], set) => {
    const input = gateInput(a, p);
    const forced = loginGateVisible(input);
    if (methodsSettled(input) && !forced) markEntered();
    set({ forced, visible: loginDialogVisible(input) });
  });
}
