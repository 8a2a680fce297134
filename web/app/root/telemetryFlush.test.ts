import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { load, recorder, seedQueue } from '../../shell/telemetry/telemetryKit';

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe('the main window\'s flush path', () => {
  it('sends the queue every 60 s, when the window is hidden and when the app quits, until stopped', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    const r = recorder();
    const t = await load('http://cloud.test', r.fetch);
    const { installTelemetryFlush } = await import('./listeners');
    let state: DocumentVisibilityState = 'visible';
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state);
    let quit: (() => void) | null = null;
    const stop = installTelemetryFlush(window, t.flushTelemetry, (cb) => {
      quit = cb;
      return () => void (quit = null);
    });
    const flip = (to: DocumentVisibilityState) => {
      state = to;
      document.dispatchEvent(new Event('visibilitychange'));
    };
    try {
      seedQueue(1);
      await vi.advanceTimersByTimeAsync(59_999);
      expect(r.calls).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(r.calls).toHaveLength(1);

      seedQueue(1);
      flip('visible');
      await vi.advanceTimersByTimeAsync(0);
      expect(r.calls).toHaveLength(1); // becoming visible sends nothing
      flip('hidden');
      await vi.advanceTimersByTimeAsync(0);
      expect(r.calls).toHaveLength(2);

      seedQueue(1);
      quit!();
      await vi.advanceTimersByTimeAsync(0);
      expect(r.calls).toHaveLength(3);

      stop();
      expect(quit).toBeNull();
      seedQueue(1);
      flip('hidden');
      await vi.advanceTimersByTimeAsync(120_000);
      expect(r.calls).toHaveLength(3);
    } finally {
      stop();
      visibility.mockRestore();
    }
  });
});
