// The webview's local storage, shared by both windows. Telemetry must never break the page, so every
// access goes through a wrapper that swallows the storage's failures.

export const TELEMETRY_OFF_KEY = 'mivo_telemetry_off';
export const ANON_ID_KEY = 'mivo_anon_id';
export const TRACK_QUEUE_KEY = 'mivo_track_queue';
export const FIRST_OPEN_KEY = 'mivo_first_open';

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null; // reading the property itself throws in some sandboxed pages
  }
}

export const safeLocalStorage = {
  /** The stored text, or null when there is none or local storage cannot be read. */
  get(key: string): string | null {
    try {
      return storage()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  },
  set(key: string, value: string): void {
    try {
      storage()?.setItem(key, value);
    } catch {
      // full or unavailable: the write is dropped
    }
  },
  remove(key: string): void {
    try {
      storage()?.removeItem(key);
    } catch {
      // unavailable: nothing to remove
    }
  },
};
