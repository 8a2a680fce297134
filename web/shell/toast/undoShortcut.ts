import { keysCaptured } from '../ui/keys';
import { isKeyPress, isLoneModifier, isUndoChord } from './chord';
import { lastToastId, push } from './toastStore';
import { lastInteractionAt, latestUndoable, noteInteraction, undoById } from './undoHistory';

export const UNDONE_PREFIX = '撤销了 —— ';
export const REDO_LABEL = '恢复';

function isEditable(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLElement && (el.isContentEditable || el.closest('[contenteditable]:not([contenteditable="false"])') !== null);
}

function undoLatest(e: KeyboardEvent): void {
  // Inside a text field the field's own undo applies.
  if (isEditable(document.activeElement)) return;
  const entry = latestUndoable(lastInteractionAt());
  if (!entry) return;
  e.preventDefault();
  const redo = entry.redo;
  const toastsBefore = lastToastId();
  void undoById(entry.id).then((done) => {
    // A failed undo changed nothing, so it is not announced; an undo that spoke for itself is not repeated.
    if (!done || lastToastId() !== toastsBefore) return;
    push(
      redo
        ? { text: UNDONE_PREFIX + entry.label, icon: 'undo', actionLabel: REDO_LABEL, onAction: redo }
        : { text: UNDONE_PREFIX + entry.label, icon: 'undo' },
    );
  });
}

// Ctrl/Cmd+Z reaches only changes made after the user's last click or key press.
function onPress(e: Event): void {
  if (isKeyPress(e)) {
    // A combination being recorded is the recorder's alone.
    if (keysCaptured()) return;
    if (isUndoChord(e)) return undoLatest(e);
    if (isLoneModifier(e)) return;
  }
  noteInteraction();
}

let installed = false;

export function installUndoShortcut(): void {
  if (installed || typeof window === 'undefined') return;
  window.addEventListener('pointerdown', onPress, true);
  window.addEventListener('keydown', onPress, true);
  installed = true;
}

export function uninstallUndoShortcut(): void {
  if (!installed) return;
  window.removeEventListener('pointerdown', onPress, true);
  window.removeEventListener('keydown', onPress, true);
  installed = false;
}

// Once per window, as soon as the toast layer is loaded.
installUndoShortcut();
