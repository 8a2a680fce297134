import './shell/dates';
import './shell/base.css';
import { mount } from 'svelte';
import { AuthStore } from './account/authStore';
import { loadTokens } from './account/tokens';
import AppRoot from './app/AppRoot.svelte';
import { applyWindowKind } from './platform/windowKind';
import { installAutomationHandle } from './app/automationHandle';
import { push } from './shell/toast/toastStore';

applyWindowKind(document, location.hash);
installAutomationHandle();

// The account store must know at once whether somebody is signed in, and the protected store only
// answers asynchronously: read the tokens first, then build the page.
void loadTokens().then((failure) => {
  AuthStore.adoptStoredTokens();
  mount(AppRoot, { target: document.getElementById('root')! });
  if (failure) push({ text: `系统钥匙串打不开,这次先按没登录处理: ${failure}`, icon: 'bell', ttl: 8000 });
});
