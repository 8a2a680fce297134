import { nativeBridge } from './bridge';
import { createBrowserPlatform } from './browser';
import { createNativePlatform } from './native';
import type { Platform } from './types';

// Chosen once, when the page's modules load: the shell injects its bridge at document start, before
// any of our scripts run, so its absence means a plain browser.
const bridge = nativeBridge();

export const platform: Platform = bridge ? createNativePlatform(bridge) : createBrowserPlatform();

export type * from './types';
export { MINI_ADD_TIMEOUT_MS, MINI_ADD_TIMEOUT, MINI_ADD_FAILED } from './miniAdd';
export type { MiniAddRequest, MiniAddReply } from './miniAdd';
export { isMiniWindow, isDataOwnerWindow, APP_VERSION } from './values';
export { safeLocalStorage } from './storage';
export { detectPlatform, isMobilePlatform } from './detect';
export { registerScheduleActions, type ScheduleActions } from './scheduleHook';
