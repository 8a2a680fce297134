// Open popups, newest last: Escape closes only the newest one.
const stack: Array<() => void> = [];

function onKey(e: KeyboardEvent) {
  if (e.key !== 'Escape' || stack.length === 0) return;
  // Swallowed ahead of every other handler, so the dialog behind the popup stays open.
  e.preventDefault();
  e.stopPropagation();
  e.stopImmediatePropagation();
  stack[stack.length - 1]();
}

/** Routes Escape to `onEscape` while this popup is the newest open one; returns the release function. */
export function catchEscape(onEscape: () => void): () => void {
  const entry = () => onEscape();
  if (stack.length === 0) window.addEventListener('keydown', onKey, true);
  stack.push(entry);
  return () => {
    const i = stack.indexOf(entry);
    if (i >= 0) stack.splice(i, 1);
    if (stack.length === 0) window.removeEventListener('keydown', onKey, true);
  };
}
