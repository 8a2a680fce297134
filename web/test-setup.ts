// jsdom lacks a few browser APIs the components use (Svelte's size bindings observe with
// ResizeObserver). A minimal stand-in keeps component tests close to the real page.
if (typeof globalThis.ResizeObserver === 'undefined') {
  class ResizeObserverStandIn {
    observe(): void {}
    unobserve(): void {}
    disconnect(): void {}
  }
  (globalThis as { ResizeObserver?: unknown }).ResizeObserver = ResizeObserverStandIn;
}

// Each test starts on an empty page. A test that ran past its limit is not stopped (its body goes on
// in the background), and its own clean-up ran before it drew: what it left must not be found by
// the next test.
import { beforeEach } from 'vitest';
beforeEach(() => {
  if (typeof document !== 'undefined') document.body.replaceChildren();
});
