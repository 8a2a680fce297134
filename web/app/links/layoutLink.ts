// The layouts' view of the account: whether somebody is signed in, and the way to the login dialog.
import { derived } from 'svelte/store';
import { accountSource, connectLayoutActions } from '../layout/sources';
import { AuthStore, type AuthStore as AuthStoreT } from '../../account/authStore';

export function connectAccountToLayouts(store: AuthStoreT = AuthStore): () => void {
  connectLayoutActions({ openLogin: () => store.openLogin() });
  return accountSource.connect(derived(store, (a) => ({ authed: a.authed })));
}
