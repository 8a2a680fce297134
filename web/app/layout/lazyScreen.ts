// Screens load on their first visit: one load per screen for the page's life, so every later visit
// renders it at once; a failed load (a missing chunk) is tried again on the next visit.
import type { Component } from 'svelte';

export type ScreenModule = { default: Component<any> };
export type ScreenLoader = () => Promise<ScreenModule>;

const loaded = new Map<ScreenLoader, Promise<Component<any>>>();

export function loadScreen(load: ScreenLoader): Promise<Component<any>> {
  let p = loaded.get(load);
  if (!p) {
    p = load().then((m) => m.default);
    p.catch(() => loaded.delete(load));
    loaded.set(load, p);
  }
  return p;
}
