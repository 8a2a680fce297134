// The global object the native side injects at document start into our own views only
// (src/shell/webkit.bridge.js). Its presence at module load is what makes `platform` native;
// the bundle itself never defines it.

export interface InvokeOptions {
  /** Extra request headers (the raw-bytes command carries its id in "x-id"). */
  headers?: Record<string, string>;
  /** A plain-text answer comes back parsed as JSON (rejecting when it is not JSON) instead of as a string. */
  parseText?: boolean;
}

export interface MivoBridge {
  /** The label of the window this page lives in: "main" or "mini". */
  readonly windowLabel: string;
  /**
   * The operating system the shell runs on ("linux", or "android"/"ios" on a phone build), when the
   * shell announces it. Optional: without it the page falls back to the user agent.
   */
  readonly platform?: string;
  /**
   * Calls a native command through `fetch('ipc://localhost/<command>')`. The body is the JSON object of
   * named arguments, raw bytes, or raw text (a string, sent as it is). Resolves with the parsed JSON
   * answer, a Uint8Array for raw bytes or a string for a plain-text answer; rejects with the
   * command's plain rejection text (a string, never an Error).
   */
  invoke<T = unknown>(command: string, args?: Record<string, unknown> | Uint8Array | string, opts?: InvokeOptions): Promise<T>;
  /**
   * Subscribes to a broadcast event; returns the unsubscribe function synchronously. The native side
   * may wait for what the handlers return (a promise) to settle: the quit waits so for the windows.
   */
  listen(event: string, handler: (payload: unknown) => unknown): () => void;
  /** Broadcasts an event to every window, this one and hidden ones included. */
  emit(event: string, payload?: unknown): Promise<void>;
}

declare global {
  interface Window {
    __MIVO_BRIDGE__?: MivoBridge;
  }
}

export function nativeBridge(): MivoBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__MIVO_BRIDGE__;
}
