// The to-do list's window-wide keys: Escape, Delete and the arrows over the visible rows.
import { bulkDeletePicks } from './bulkPicks';
import { stepCursor } from './groups';
import { useTodoPicks, type PicksState } from './useTodoPicks';

/** Typing in a field keeps its keys: Delete edits the text, arrows move the caret. */
export function isTypingTarget(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLElement && el.isContentEditable) return true;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

type KeyLike = Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'target' | 'defaultPrevented'>;

/** The action a key press asks of the list, or null when the key is not the list's. */
export function listKeyAction(e: KeyLike, s: PicksState, order: string[]): (() => void) | null {
  if (e.defaultPrevented) return null;
  const target = e.target instanceof Element ? e.target : null;
  if (isTypingTarget(target) || isTypingTarget(document.activeElement)) return null;
  switch (e.key) {
    case 'Escape':
      return s.picked.length || s.cursor ? () => useTodoPicks.clear() : null;
    case 'Delete':
      if (!s.picked.length || document.querySelector('[data-modal]')) return null;
      return () => void bulkDeletePicks();
    case 'ArrowDown':
    case 'ArrowUp': {
      const next = stepCursor(order, s.cursor, e.key === 'ArrowDown' ? 1 : -1);
      if (!next) return null;
      if (e.shiftKey) return () => useTodoPicks.rangeTo(order, next);
      if (e.ctrlKey || e.metaKey) return () => useTodoPicks.moveCursor(next, 'ctrl');
      return () => useTodoPicks.moveCursor(next, 'plain');
    }
    default:
      return null;
  }
}
