// Marks the document while its window is away (hidden, or without the focus), so decorative motion
// can hold still: an animation that runs is repainted, and no one is looking at it.
let watching = false;

export function watchWindowAway(): void {
  if (watching || typeof document === 'undefined') return;
  watching = true;
  const update = () => {
    if (document.visibilityState === 'hidden' || !document.hasFocus()) document.documentElement.dataset.away = '';
    else delete document.documentElement.dataset.away;
  };
  window.addEventListener('focus', update);
  window.addEventListener('blur', update);
  document.addEventListener('visibilitychange', update);
  update();
}
