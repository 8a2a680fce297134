import { describe, expect, it, vi } from 'vitest';
import { subscribe, type Register } from './listen';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe('listener convention', () => {
  it('removes a listener whose registration completes after the unsubscribe', async () => {
    const reg = deferred<() => void>();
    const unlisten = vi.fn();
    const off = subscribe(() => reg.promise, vi.fn());
    off();
    expect(unlisten).not.toHaveBeenCalled();
    reg.resolve(unlisten);
    await reg.promise;
    await Promise.resolve();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it('keeps the unlisten of a completed registration and calls it once', async () => {
    const reg = deferred<() => void>();
    const unlisten = vi.fn();
    const off = subscribe(() => reg.promise, vi.fn());
    reg.resolve(unlisten);
    await reg.promise;
    await Promise.resolve();
    expect(unlisten).not.toHaveBeenCalled();
    off();
    off();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it('delivers until unsubscribed and never after', () => {
    let deliver!: (p: unknown) => void;
    const handler = vi.fn();
    const off = subscribe((d) => ((deliver = d), () => {}), handler);
    deliver(1);
    off();
    deliver(2);
    expect(handler.mock.calls).toEqual([[1]]);
  });

  it.each<[string, Register<unknown>]>([
    ['a rejected registration', () => Promise.reject('boom')],
    ['a throwing registration', () => {
      throw new Error('boom');
    }],
  ])('survives %s', async (_name, register) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const off = subscribe(register, vi.fn());
    await Promise.resolve();
    await Promise.resolve();
    expect(() => off()).not.toThrow();
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });
});
