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
