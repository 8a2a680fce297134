// The local model runtime, page side.
//
// For the chat channels: a turn that must stay local calls `startLocalAi()` (base address or null);
// other turns use `localAiBaseUrl()`. Every request to that address must carry the key of the running
// server's start, as the header "Authorization: Bearer <key>": take it from `localAiApiKey()`, or
// spread `localAiHeaders()` into the request's headers. The key changes whenever the server is
// started anew, so read it for each request rather than keeping a copy.
export { LocalAiStore, createLocalAiStore, type LocalAiState, type LocalAiStoreT } from './store';
export { createLocalAi, startFailureOf, type LocalAi, type LocalAiDeps, type LocalStartFailure } from './runtime';
export * from './texts';
export * from './instance';
export { default as LocalAiDownload } from './LocalAiDownload.svelte';
export { default as LocalAiCard } from './LocalAiCard.svelte';
