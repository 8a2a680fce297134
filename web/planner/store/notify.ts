// Toasts of the store. A reversible change carries "撤销", which joins the undo history under the
// toast's text, so the button and Ctrl/Cmd+Z reverse it once between them.
import { push, type ToastIcon } from '../../shell/toast/toastStore';
import { UNDO_LABEL } from './texts';

export function toastWithUndo(text: string, icon: ToastIcon, undo: () => void, scope?: string): void {
  push({ text, icon, scope, actions: [{ label: UNDO_LABEL, onAction: undo, undo: true }] });
}

export function toast(text: string, icon: ToastIcon, ttl?: number): void {
  push({ text, icon, ttl });
}
