/** One undoable change. `key` identifies the change for its owner and is not interpreted here. */
export interface UndoEntry {
  id: number;
  at: number;
  label: string;
  key?: string;
  run: () => unknown;
  redo?: () => unknown;
  undone: boolean;
}

export const UNDO_LIMIT = 200;

let entries: UndoEntry[] = [];
let nextId = 1;
let lastInteraction: number | null = null;

/** Adds an entry stamped with the current time and returns its id; the oldest goes past 200. */
export function registerUndo(
  label: string,
  run: () => unknown,
  options: { key?: string; redo?: () => unknown } = {},
): number {
  const entry: UndoEntry = { id: nextId++, at: Date.now(), label, key: options.key, run, redo: options.redo, undone: false };
  entries.push(entry);
  if (entries.length > UNDO_LIMIT) entries = entries.slice(entries.length - UNDO_LIMIT);
  return entry.id;
}

/**
 * Undoes the entry once. The mark is set before `run` starts so that a second request (the toast's
 * button and Ctrl/Cmd+Z) never runs it twice; a `run` that throws or rejects did not undo anything,
 * so the mark is lifted again and the answer is false.
 */
export async function undoById(id: number): Promise<boolean> {
  const entry = entries.find((e) => e.id === id);
  if (!entry || entry.undone) return false;
  entry.undone = true;
  try {
    await entry.run();
    return true;
  } catch (err) {
    entry.undone = false;
    console.error('[undo] 撤销失败:', entry.label, err);
    return false;
  }
}

/** Whether the entry is still kept (the history drops its oldest past 200). */
export function hasUndo(id: number): boolean {
  return entries.some((e) => e.id === id);
}

/**
 * The newest entry not yet undone, when it was made at or after `since`; entries behind a newer
 * one that is still undoable are never reached.
 */
export function latestUndoable(since: number | null | undefined): UndoEntry | null {
  if (since === null || since === undefined) return null;
  for (let i = entries.length - 1; i >= 0; i--) {
    const entry = entries[i];
    if (entry.undone) continue;
    return entry.at >= since ? entry : null;
  }
  return null;
}

export function noteInteraction(): void {
  lastInteraction = Date.now();
}

export function lastInteractionAt(): number | null {
  return lastInteraction;
}

export const UndoHistory = { registerUndo, undoById, hasUndo, latestUndoable, noteInteraction, lastInteractionAt };
