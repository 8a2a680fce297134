// One undo per receipt: the card's own button, Ctrl/Cmd+Z and the toast's "撤销" all run the same
// entry of the undo history, so a change is never reversed twice, and the card shows it undone.
import { registerUndo, undoById } from '../../shell/toast/undoHistory';
import type { ToolDisplay } from '../tools/framework';
import { markToolUndone } from './store';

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

/** The card's undo button. Answers whether the change was undone now (false when it already was or could not be). */
export async function undoToolCard(messageId: string, display?: ToolDisplay): Promise<boolean> {
  const entry = entries.get(messageId);
  if (entry !== undefined) return undoById(entry);
  // A card from an earlier run of the page has no history entry any more: undo it directly, once.
  if (!display?.undo) return false;
  const { runUndo } = await import('../cards/undo');
  if (!runUndo(display.undo)) return false;
  markToolUndone(messageId);
  return true;
}
