import { get, writable, type Readable } from 'svelte/store';
import { isKeyPress, isLoneModifier, isUndoChord, TOASTER_SELECTOR } from './chord';
import { registerUndo, undoById } from './undoHistory';

export type ToastIcon = 'bell' | 'undo' | 'check';

export interface ToastAction {
  label: string;
  onAction: () => unknown;
  /** Marks the action that reverses the change. */
  undo?: boolean;
}

export interface ToastOptions {
  text: string;
  icon?: ToastIcon;
  badge?: string;
  /** Hold time of a toast without actions. */
  ttl?: number;
  actions?: ToastAction[];
  /** Shorthand for one action, together with `onAction` (and optionally `undo`). */
  actionLabel?: string;
  onAction?: () => unknown;
  undo?: boolean;
  /** Hold time of a toast with actions. */
  holdMs?: number;
  /** Group name, for `dismissScope`. */
  scope?: string;
  /** Identity, for `dismissKey`. */
  key?: string;
}

export interface Toast {
  id: number;
  text: string;
  icon: ToastIcon;
  badge?: string;
  actions: ToastAction[];
  ttl: number;
  scope?: string;
  key?: string;
}

export const DEFAULT_TTL_MS = 5000;
export const ACTION_TOAST_HOLD_MS = 120000;
export const MAX_TOASTS = 3;

const list = writable<Toast[]>([]);
/** The shown toasts, oldest first, never more than three. */
export const toasts: Readable<Toast[]> = { subscribe: list.subscribe };

let lastId = 0;
const actionToasts = new Set<number>();
let dismissOnInputInstalled = false;

/** The id of the newest toast pushed so far (0 before the first). */
export function lastToastId(): number {
  return lastId;
}

function resolveActions(o: ToastOptions): ToastAction[] {
  if (o.actions) return o.actions.map((a) => ({ ...a }));
  if (o.actionLabel !== undefined && o.onAction) return [{ label: o.actionLabel, onAction: o.onAction, undo: o.undo }];
  return [];
}

/** Runs `first`, then `after` once it has finished; a failure of `first` skips `after`. */
function then(first: () => unknown, after: () => void): () => unknown {
  return () => {
    const result = first();
    if (isThenable(result)) return result.then(after);
    after();
    return result;
  };
}

function isThenable(v: unknown): v is PromiseLike<unknown> {
  return typeof (v as PromiseLike<unknown> | null)?.then === 'function';
}

export function push(options: ToastOptions): void {
  const id = ++lastId;
  const ttl = options.ttl ?? DEFAULT_TTL_MS;
  const actions = resolveActions(options);

  const undoAction = actions.find((a) => a.undo);
  if (undoAction) {
    // The button and Ctrl/Cmd+Z both go through the history, so the change is reversed once.
    const reverse = undoAction.onAction;
    const entryId = registerUndo(options.text, then(reverse, () => dismiss(id)));
    undoAction.onAction = () => undoById(entryId);
  }

  const toast: Toast = { id, text: options.text, icon: options.icon ?? 'check', badge: options.badge, actions, ttl, scope: options.scope, key: options.key };
  list.update((shown) => [...shown.slice(-(MAX_TOASTS - 1)), toast]);

  if (actions.length > 0) {
    actionToasts.add(id);
    installDismissOnInput();
    let hold = options.holdMs ?? ACTION_TOAST_HOLD_MS;
    if (!(typeof hold === 'number' && Number.isFinite(hold) && hold > 0)) {
      console.warn('[toast] holdMs 用不了(要正的有限数),已退回默认兜底:', options.holdMs, options.text);
      hold = ACTION_TOAST_HOLD_MS;
    }
    setTimeout(() => dismiss(id), hold);
  } else {
    if (options.holdMs !== undefined) {
      console.warn('[toast] holdMs 只对带动作的回执有效 —— 这条没有动作,已按 ttl 收场:', options.text);
    }
    setTimeout(() => dismiss(id), ttl);
  }
}

export function dismiss(id: number): void {
  list.update((shown) => (shown.some((t) => t.id === id) ? shown.filter((t) => t.id !== id) : shown));
  actionToasts.delete(id);
  if (actionToasts.size === 0) removeDismissOnInput();
}

export function dismissScope(scope: string): void {
  for (const t of get(list)) if (t.scope === scope) dismiss(t.id);
}

export function dismissKey(key: string): void {
  for (const t of get(list)) if (t.key === key) dismiss(t.id);
}

// An action toast stays until the user does something else: any press outside the toaster
// dismisses them all, except the undo chord and a lone Control/Meta press (the start of one).
function onInput(e: Event): void {
  if (isKeyPress(e) && (isUndoChord(e) || isLoneModifier(e))) return;
  if (e.target instanceof Element && e.target.closest(TOASTER_SELECTOR)) return;
  for (const id of [...actionToasts]) dismiss(id);
}

function installDismissOnInput(): void {
  if (dismissOnInputInstalled || typeof window === 'undefined') return;
  window.addEventListener('pointerdown', onInput, true);
  window.addEventListener('keydown', onInput, true);
  dismissOnInputInstalled = true;
}

function removeDismissOnInput(): void {
  if (!dismissOnInputInstalled) return;
  window.removeEventListener('pointerdown', onInput, true);
  window.removeEventListener('keydown', onInput, true);
  dismissOnInputInstalled = false;
}

export const ToastStore = { toasts, push, dismiss, dismissScope, dismissKey };
