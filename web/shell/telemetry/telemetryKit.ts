// Shared by the telemetry tests and the app's flush-path test: a fresh module, a seeded queue, a recording fetch.
import { expect, vi } from 'vitest';
import type { TelemetryEvent } from './events';
import { TRACK_QUEUE_KEY } from './storage';

export type Telemetry = typeof import('./telemetry');
export const T0 = Date.UTC(2026, 11, 15, 2, 0, 0);

/** A fresh module: the flush timer and the last crash time live as long as the page. */
export async function load(cloudBase: string, fetch?: (url: string, init: RequestInit) => Promise<unknown>): Promise<Telemetry> {
  vi.resetModules();
  const t = await import('./telemetry');
  t.configureTelemetry({ cloudBase, ...(fetch ? { fetch } : {}) });
  return t;
}

export const queue = (): TelemetryEvent[] => JSON.parse(localStorage.getItem(TRACK_QUEUE_KEY) ?? '[]');
export const seedQueue = (n: number, from = 0) =>
  localStorage.setItem(
    TRACK_QUEUE_KEY,
    JSON.stringify(Array.from({ length: n }, (_, i) => ({ name: 'perf_ui', ts: from + i, props: { kind: 'view', ms: from + i } }))),
  );

export type Call = { url: string; body: Record<string, unknown> };
export function recorder(answer: () => Promise<unknown> = () => Promise.resolve({ ok: true })) {
  const calls: Call[] = [];
  const fetch = vi.fn((url: string, init: RequestInit) => {
    calls.push({ url, body: JSON.parse(String(init.body)) });
    expect(init).toMatchObject({ method: 'POST', headers: { 'content-type': 'application/json' }, keepalive: true });
    return answer();
  });
  return { calls, fetch };
}

