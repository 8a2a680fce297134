// Serialising a large document takes long enough to hold back the frame that shows the change that
// caused it. A save waits until that frame is painted: an animation-frame callback runs just before
// the paint, so a task queued from it runs just after. A hidden page gets no frames (and paints
// nothing), and a page may be slow to give one, so a short timer stands in for the frame.
const LONGEST_FRAME_WAIT_MS = 100;

const waiting = new Set<() => void>();

/** Settles after the next painted frame, or at once when `hurry` is called first. */
export function afterNextFrame(): { done: Promise<void>; hurry: () => void } {
  let hurry!: () => void;
  const done = new Promise<void>((resolve) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    hurry = () => {
      if (!waiting.delete(hurry)) return;
      clearTimeout(timer);
      resolve();
    };
    waiting.add(hurry);
    timer = setTimeout(hurry, LONGEST_FRAME_WAIT_MS);
    const raf = globalThis.requestAnimationFrame;
    const hidden = typeof document !== 'undefined' && document.visibilityState === 'hidden';
    if (typeof raf !== 'function' || hidden) setTimeout(hurry, 0);
    else raf(() => setTimeout(hurry, 0));
  });
  return { done, hurry };
}

/** Tests: every wait for a frame ends now, so a test's clock moves only as the test says. */
export function endFrameWaits(): void {
  for (const hurry of [...waiting]) hurry();
}
