/** Moves the node into the page's top layer (the end of the body), above every screen's stacking context. */
export function portal(node: HTMLElement) {
  document.body.appendChild(node);
  return {
    destroy() {
      node.remove();
    },
  };
}
