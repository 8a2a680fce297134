// The local model runtime as the assistant sees it.
import { get } from 'svelte/store';
import { LocalAiStore, localAiApiKey, localAiBaseUrl, startLocalAi } from '../localAi';
import { provideAssistantParts } from './parts';

export function provideLocalModel(): void {
  provideAssistantParts({
    startLocalAi: () => startLocalAi(),
    localAiBaseUrl: () => localAiBaseUrl(),
    localAiKey: () => localAiApiKey(),
    localAiReady: () => get(LocalAiStore).ready,
  });
}
