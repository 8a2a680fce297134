import './shell/dates';
import './shell/base.css';
import { mount } from 'svelte';
import AppRoot from './shell/AppRoot.svelte';
import { applyWindowKind } from './shell/windowKind';
import { installAutomationHandle } from './shell/automationHandle';

applyWindowKind(document, location.hash);
installAutomationHandle();
mount(AppRoot, { target: document.getElementById('root')! });
