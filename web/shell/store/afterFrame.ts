// Building a large document's bytes and handing them to the shell takes long enough to hold back
// the frame that shows the change that caused the save. Such a save waits until that frame is
// painted: an animation-frame callback runs just before the paint, so a task posted from it runs
// just after. A page may give no frame at all (hidden, or a test whose page clock is stopped, which
// stops timers and animation frames alike): a timeout signal, which no page clock drives, starts
// the save anyway, and so does a plain timer where the clock is a test's.
const LONGEST_FRAME_WAIT_MS = 100;

const waiting = new Set<() => void>();

/** Settles after the next painted frame, or at once when `hurry` (or `hurryFrameWaits`) is called first. */
export function afterNextFrame(): { done: Promise<void>; hurry: () => void } {
  let hurry!: () => void;
  const done = new Promise<void>((resolve) => {
    const timer = setTimeout(() => hurry(), LONGEST_FRAME_WAIT_MS);
    hurry = () => {
      if (!waiting.delete(hurry)) return;
      clearTimeout(timer);
      resolve();
    };
    waiting.add(hurry);
    if (typeof AbortSignal.timeout === 'function') AbortSignal.timeout(LONGEST_FRAME_WAIT_MS).addEventListener('abort', hurry);
    const raf = globalThis.requestAnimationFrame;
    const hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden';
    if (typeof raf !== 'function' || hidden) {
      queueMicrotask(hurry);
      return;
    }
    raf(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        hurry();
      };
      channel.port2.postMessage(null);
    });
  });
  return { done, hurry };
}

/** Ends every wait for a frame now: whoever waits for the writes (the quit, a clear, a test) needs them. */
export function hurryFrameWaits(): void {
  for (const hurry of [...waiting]) hurry();
}
