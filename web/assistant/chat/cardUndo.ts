// One undo per receipt: the card's own button, Ctrl/Cmd+Z and the toast's "撤销" all run the same
// entry of the undo history, so a change is never reversed twice, and the card shows it undone.
import { hasUndo, registerUndo, undoById } from '../../shell/toast/undoHistory';
import type { ToolDisplay } from '../tools/framework';
import { markToolUndone, pushUiBatch, sessionOf } from './store';

const entries = new Map<string, number>();

export function registerCardUndo(messageId: string, display: ToolDisplay): void {
  const undo = display.undo;
  if (!undo || display.undoable === false || display.declined) return;
  const entry = registerUndo(
    display.title || '助手刚做的那件事',
    async () => {
      // The undo runner is loaded only when an undo runs.
      const { runUndo } = await import('../cards/undo');
      // A change that could not be reversed keeps its history entry and its card's button.
      if (!runUndo(undo)) throw new Error('这条没撤成,还保持原样');
      markToolUndone(messageId);
    },
    { key: `${undo.kind}:${undo.op}:${undo.id}` },
  );
  entries.set(messageId, entry);
}

/** A receipt pushed from elsewhere (bulk actions, memory extraction): its cards undo like a turn's. */
export function pushReceipts(text: string, displays: ToolDisplay[]): void {
  for (const card of pushUiBatch(text, displays)) if (card.tool?.display) registerCardUndo(card.id, card.tool.display);
}

/** The card's undo button. Answers whether the change was undone now (false when it already was or could not be). */
export async function undoToolCard(messageId: string, display?: ToolDisplay): Promise<boolean> {
  const entry = entries.get(messageId);
  if (entry !== undefined && hasUndo(entry)) return undoById(entry);
  // No history entry (an earlier run of the page, or pushed out of the history): undo it directly, once.
  entries.delete(messageId);
  if (!display?.undo || applying.has(messageId) || isUndone(messageId)) return false;
  applying.add(messageId);
  try {
    const { runUndo } = await import('../cards/undo');
    if (!runUndo(display.undo)) return false;
    markToolUndone(messageId);
    return true;
  } finally {
    applying.delete(messageId);
  }
}

const applying = new Set<string>();

function isUndone(messageId: string): boolean {
  return sessionOf(messageId)?.messages.find((m) => m.id === messageId)?.tool?.undone === true;
}
