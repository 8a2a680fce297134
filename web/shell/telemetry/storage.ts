// The telemetry's keys in the webview's local storage, shared by both windows. Telemetry must never
// break the page.

export const TELEMETRY_OFF_KEY = 'mivo_telemetry_off';
export const ANON_ID_KEY = 'mivo_anon_id';
export const TRACK_QUEUE_KEY = 'mivo_track_queue';
export const FIRST_OPEN_KEY = 'mivo_first_open';

// Every access goes through the page's one wrapper, which swallows the storage's failures.
export { safeLocalStorage } from '../../platform/storage';
