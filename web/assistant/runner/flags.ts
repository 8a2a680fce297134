// What the chat needs to know of the assistant before any turn runs: these stay light, so the
// assistant itself (tools, channels, agent) is loaded with the first turn, not at start.
import { get } from 'svelte/store';
import { LocalAiStore } from '../localAi/store';
import { CLOUD_BASE } from '../../shell/build';

export const CLOUD_BASE_URL = CLOUD_BASE.replace(/\/+$/, '');
export const CLOUD_CONFIGURED = CLOUD_BASE_URL !== '';
export const LOCAL_MODEL_SIZE_TEXT = '约 700 MB';

/** Whether the local model can answer (installed), for builds without the cloud. */
export const localModelReady = (): boolean => get(LocalAiStore).ready;
