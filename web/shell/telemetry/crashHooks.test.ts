import { afterEach, describe, expect, it, vi } from 'vitest';

const T0 = Date.UTC(2026, 11, 15, 2, 0, 0);

async function hooked() {
  vi.resetModules();
  const t = await import('./telemetry');
  const bodies: Array<Record<string, unknown>> = [];
  t.configureTelemetry({
    cloudBase: 'http://cloud.test',
    fetch: (_url, init) => {
      bodies.push(JSON.parse(String(init.body)));
      return Promise.resolve({});
    },
  });
  const { installCrashHooks } = await import('./crashHooks');
  return { bodies, uninstall: installCrashHooks(window), installCrashHooks };
}

function rejection(reason: unknown): Event {
  const e = new Event('unhandledrejection');
  Object.defineProperty(e, 'reason', { value: reason });
  return e;
}

afterEach(() => vi.useRealTimers());

describe('installCrashHooks', () => {
  // the error's message is what is labelled (its name is not part of it)
  const err = new TypeError('upstream HTTP_502 「标题」');
  err.stack = 'TypeError: upstream HTTP_502 「标题」\n    at f (app://localhost/assets/index.js:1:2)';

  it.each<[string, Event, Record<string, unknown>]>([
    ['an uncaught error', new ErrorEvent('error', { error: err, message: 'Uncaught TypeError' }), { message: 'upstream HTTP_502', stack: ' at f (app://localhost/assets/index.js:1:2)' }],
    ['an error event without an error object', new ErrorEvent('error', { message: 'Script error.' }), { message: 'unlabeled' }],
    ['a rejection with an error', rejection(err), { message: 'upstream HTTP_502', stack: ' at f (app://localhost/assets/index.js:1:2)' }],
    ['a rejection with a text', rejection('ECONNRESET while syncing'), { message: 'ECONNRESET' }],
    ['a rejection without a reason', rejection(undefined), { message: 'unlabeled' }],
  ])('reports %s as kind "crash"', async (_name, event, want) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(T0);
    const { bodies, uninstall } = await hooked();
    window.dispatchEvent(event);
    uninstall();
    expect(bodies).toEqual([{ kind: 'crash', version: '0.2.0', ts: T0, ...want }]);
  });

  it('installs once and stops reporting after removal', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(T0);
    const { bodies, uninstall, installCrashHooks } = await hooked();
    expect(installCrashHooks(window)).toBe(uninstall);
    uninstall();
    window.dispatchEvent(rejection('x'));
    expect(bodies).toEqual([]);
  });
});
