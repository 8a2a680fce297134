// A floating copy of a dragged row that follows the pointer above everything. A row inside a
// scrolling list cannot follow the pointer out of it by a translation alone: the list clips it.

/** Attributes that make an element a row, a drop zone or a test hook: the copy must not be one. */
const STRIPPED = ['data-row', 'data-drop-day', 'data-drop-from', 'data-drop-hourh', 'data-drop-bucket', 'data-testid', 'id'];

export interface DragGhost {
  move(dx: number, dy: number): void;
  remove(): void;
}

export function startDragGhost(source: Element): DragGhost | null {
  if (typeof document === 'undefined' || !(source instanceof HTMLElement)) return null;
  const rect = source.getBoundingClientRect();
  const ghost = source.cloneNode(true) as HTMLElement;
  for (const el of [ghost, ...ghost.querySelectorAll('*')]) for (const name of STRIPPED) el.removeAttribute(name);
  ghost.setAttribute('data-drag-ghost', '');
  ghost.setAttribute('aria-hidden', 'true');
  ghost.classList.add('drag-lift');
  Object.assign(ghost.style, {
    position: 'fixed',
    left: `${rect.left}px`,
    top: `${rect.top}px`,
    width: `${rect.width}px`,
    height: `${rect.height}px`,
    margin: '0',
    boxSizing: 'border-box',
    pointerEvents: 'none',
    zIndex: '1000',
    transition: 'opacity 0.12s, box-shadow 0.12s',
  });
  document.body.appendChild(ghost);
  return {
    move(dx, dy) {
      ghost.style.transform = `translate(${dx}px, ${dy}px) scale(1.02)`;
    },
    remove() {
      ghost.remove();
    },
  };
}
