// Anonymous usage events and crash reports for the maker's cloud service. Events wait in a local
// queue shared by both windows and go out in batches; nothing is sent without a cloud base address
// or after the user opted out.
import { APP_VERSION } from '../../platform/values';
import { CLOUD_BASE } from '../build';
import { errorLabel, scrubStack } from './scrub';
import { safeLocalStorage, ANON_ID_KEY, TELEMETRY_OFF_KEY, TRACK_QUEUE_KEY, FIRST_OPEN_KEY } from './storage';
import type { CrashKind, TelemetryEvent, TelemetryEventName, TelemetryEventProps } from './events';

// The version text reported with every event is the platform's.
export { APP_VERSION };
export const MAX_QUEUE = 200;
export const MAX_BATCH = 100;
export const TRACK_FLUSH_DELAY_MS = 10_000;
export const CRASH_THROTTLE_MS = 5000;
export const EVENTS_PATH = '/v1/telemetry/events';
export const CRASH_PATH = '/v1/telemetry/crash';

/** What telemetry reaches outside itself; tests and the start sequence may replace parts. */
export interface TelemetryPorts {
  /** The cloud base address; empty sends nothing. */
  cloudBase: string;
  fetch: (url: string, init: RequestInit) => Promise<unknown>;
  now: () => number;
}

const ports: TelemetryPorts = {
  cloudBase: CLOUD_BASE,
  fetch: (url, init) => globalThis.fetch(url, init),
  now: () => Date.now(),
};

export function configureTelemetry(patch: Partial<TelemetryPorts>): void {
  Object.assign(ports, patch);
}

const base = () => ports.cloudBase.replace(/\/$/, '');

export function telemetryEnabled(): boolean {
  return safeLocalStorage.get(TELEMETRY_OFF_KEY) !== '1';
}

/** Turning telemetry off forgets the id and the queue, so turning it on again starts afresh. */
export function setTelemetry(on: boolean): void {
  if (on) {
    safeLocalStorage.del(TELEMETRY_OFF_KEY);
    return;
  }
  safeLocalStorage.set(TELEMETRY_OFF_KEY, '1');
  safeLocalStorage.del(ANON_ID_KEY);
  safeLocalStorage.del(TRACK_QUEUE_KEY);
}

function readQueue(): TelemetryEvent[] {
  const text = safeLocalStorage.get(TRACK_QUEUE_KEY);
  if (!text) return [];
  try {
    const queue: unknown = JSON.parse(text);
    return Array.isArray(queue) ? (queue as TelemetryEvent[]) : [];
  } catch {
    return []; // unreadable: the next write replaces it
  }
}

const writeQueue = (queue: TelemetryEvent[]) =>
  safeLocalStorage.set(TRACK_QUEUE_KEY, JSON.stringify(queue.slice(-MAX_QUEUE)));

function anonId(): string {
  const stored = safeLocalStorage.get(ANON_ID_KEY);
  if (stored) return stored;
  const id = Math.random().toString(36).slice(2) + ports.now().toString(36);
  safeLocalStorage.set(ANON_ID_KEY, id);
  return id;
}

function post(path: string, body: unknown): Promise<unknown> {
  try {
    return ports.fetch(base() + path, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
      keepalive: true, // the page may be going away
    });
  } catch (err) {
    return Promise.reject(err);
  }
}

let flushTimer: ReturnType<typeof setTimeout> | null = null;

function armFlushTimer(): void {
  if (flushTimer !== null) return;
  flushTimer = setTimeout(() => {
    flushTimer = null;
    void flushTelemetry();
  }, TRACK_FLUSH_DELAY_MS);
}

export function track<N extends TelemetryEventName>(name: N, props?: TelemetryEventProps[N]): void {
  if (!telemetryEnabled()) return;
  const event: TelemetryEvent = { name, ts: ports.now() };
  if (props && Object.keys(props).length > 0) event.props = props as Record<string, unknown>;
  writeQueue([...readQueue(), event]);
  armFlushTimer();
}

/**
 * Sends the oldest queued events, at most one batch. The stored queue is cut before the request so a
 * flush starting meanwhile never sends the same events twice; events beyond the batch stay queued.
 */
export async function flushTelemetry(): Promise<void> {
  const queue = readQueue();
  if (queue.length === 0 || !base() || !telemetryEnabled()) return;
  const batch = queue.slice(0, MAX_BATCH);
  writeQueue(queue.slice(MAX_BATCH));
  try {
    await post(EVENTS_PATH, { anonId: anonId(), version: APP_VERSION, events: batch });
  } catch {
    // Not reached: the batch goes back ahead of whatever was queued since, unless the user opted out meanwhile.
    if (telemetryEnabled()) writeQueue([...batch, ...readQueue()]);
    return;
  }
  // Reached, whatever the status: the batch is gone. What is left goes out with the next timer.
  if (readQueue().length > 0) armFlushTimer();
}

let lastCrashAt: number | null = null;

/** One crash report, at most one every 5 s (a failed send counts); never retried. */
export function reportCrash(kind: CrashKind, message: string, stack?: string | null): void {
  if (!base() || !telemetryEnabled()) return;
  const now = ports.now();
  if (lastCrashAt !== null && now - lastCrashAt < CRASH_THROTTLE_MS) return;
  lastCrashAt = now;
  const scrubbed = stack ? scrubStack(stack) : '';
  const report = {
    kind,
    message: errorLabel(message),
    ...(scrubbed ? { stack: scrubbed } : {}),
    version: APP_VERSION,
    ts: now,
  };
  post(CRASH_PATH, report).catch(() => {});
}

/** An assistant failure; channel "cloud", "tool", "schema" or "env:" followed by where. */
export function reportAiError(text: string, channel = 'cloud'): void {
  reportCrash('ai_error', `[${channel}] ${text}`);
}

/** Called when the first-run dialog completes; counts the installation once. */
export function trackFirstOpen(): void {
  if (safeLocalStorage.get(FIRST_OPEN_KEY) !== null) return;
  safeLocalStorage.set(FIRST_OPEN_KEY, String(ports.now()));
  track('app_first_open', { version: APP_VERSION });
}
