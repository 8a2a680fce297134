import './shell/dates';
import './shell/base.css';
import { mount } from 'svelte';
import AppRoot from './shell/AppRoot.svelte';
import { applyWindowKind } from './shell/windowKind';

applyWindowKind(document, location.hash);
mount(AppRoot, { target: document.getElementById('root')! });
