export * from './updateOffer';
export { default as UpdateBanner } from './UpdateBanner.svelte';
export { installFocusKeeper, FOCUSABLE } from './focusKeeper';
export * from './privacySync';
export * from './listeners';
export * from './services';
export { connectFocusBadge, connectLayouts } from './layoutBridge';
