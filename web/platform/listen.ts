import type { Unlisten } from './types';

// Listener convention. A registration may complete after the caller already wants out (a page
// unmounting right after subscribing), so the unsubscribe function is handed out at once and the
// late unlisten is honoured when it arrives. A disposed listener also never delivers again.

export type Register<T> = (deliver: (payload: T) => unknown) => Unlisten | PromiseLike<Unlisten>;

/** The handler's answer is handed back to the sender (a promise it may wait for). */
export function subscribe<T>(register: Register<T>, handler: (payload: T) => unknown): Unlisten {
  let disposed = false;
  let unlisten: Unlisten | undefined;
  const keep = (u: Unlisten) => {
    if (disposed) u();
    else unlisten = u;
  };
  const deliver = (payload: T): unknown => (disposed ? undefined : handler(payload));
  try {
    const r = register(deliver);
    if (typeof r === 'function') keep(r);
    else Promise.resolve(r).then(keep, (e) => console.warn('[platform] 监听注册失败', e));
  } catch (e) {
    console.warn('[platform] 监听注册失败', e);
  }
  return () => {
    if (disposed) return;
    disposed = true;
    const u = unlisten;
    unlisten = undefined;
    u?.();
  };
}

/** What an inert listener method hands back: there is nothing to remove. */
export const inert = (): Unlisten => () => {};
