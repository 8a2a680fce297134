// A short label shown beside a control while the pointer rests on it, drawn by the page itself.
// The engine's own tooltip (the `title` attribute) is only taken down when the pointer moves again:
// a control that goes away under a resting pointer (a click that switches the view) left it drawn
// over whatever came in its place. This one goes with its control, and with any press or key.

// Comes up after a short rest, by a transition delay rather than a timer, so it needs no clock.
const DELAY_MS = 600;
const STYLE =
  'position:fixed;z-index:10001;pointer-events:none;white-space:nowrap;padding:4px 8px;border-radius:6px;' +
  'border:1px solid var(--line);background:var(--panel);box-shadow:var(--shadow-pop);color:var(--ink);font-size:12px;line-height:1.4;' +
  `opacity:0;transition:opacity 120ms ease ${DELAY_MS}ms`;

export function tooltip(node: HTMLElement, text: string) {
  let label = text;
  let tip: HTMLDivElement | null = null;

  const hide = () => {
    tip?.remove();
    tip = null;
  };
  const show = () => {
    if (!node.isConnected) return;
    tip = document.createElement('div');
    tip.className = 'ui-tooltip';
    tip.setAttribute('role', 'tooltip');
    tip.dataset.testid = 'tooltip';
    tip.textContent = label;
    tip.style.cssText = STYLE;
    document.body.appendChild(tip);
    const r = node.getBoundingClientRect();
    const w = tip.offsetWidth;
    const h = tip.offsetHeight;
    // Above the control, centred, kept inside the window.
    const left = Math.max(8, Math.min(r.left + r.width / 2 - w / 2, window.innerWidth - w - 8));
    const top = r.top - h - 8 >= 8 ? r.top - h - 8 : r.bottom + 8;
    tip.style.left = `${left}px`;
    tip.style.top = `${top}px`;
    tip.style.opacity = '1';  // the layout read above made the start state count: this transitions
  };
  const enter = () => {
    hide();
    show();
  };
  const away = ['pointerleave', 'pointerdown', 'blur'] as const;
  node.addEventListener('pointerenter', enter);
  for (const e of away) node.addEventListener(e, hide);
  window.addEventListener('keydown', hide, true);
  window.addEventListener('scroll', hide, true);

  return {
    update(next: string) {
      label = next;
      if (tip) tip.textContent = next;
    },
    destroy() {
      hide();
      node.removeEventListener('pointerenter', enter);
      for (const e of away) node.removeEventListener(e, hide);
      window.removeEventListener('keydown', hide, true);
      window.removeEventListener('scroll', hide, true);
    },
  };
}
