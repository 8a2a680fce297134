// Receipts that other parts push into the chat (bulk to-do actions, memory extraction). The chat store
// connects its `pushUiBatch` here when it starts; until then nothing is shown, and the caller is told so.

/** How a receipt's change is undone by the chat's receipt card. */
export interface UndoAction {
  kind: 'event' | 'todo' | 'slot' | 'memory' | 'goal' | 'habit';
  id: string;
  op: 'remove' | 'patch' | 'restore' | 'recreate';
  patch?: Record<string, unknown>;
}

/** One receipt row: the fields a bulk action fills of the chat's receipt card record. */
export interface UiBatchDisplay {
  kind: string;
  action: string;
  title: string;
  undo?: UndoAction;
}

export type UiBatchSink = (text: string, displays: UiBatchDisplay[]) => void;

let sink: UiBatchSink | null = null;

/** The chat store hands in its `pushUiBatch`; returns the disconnect function. */
export function connectUiBatch(next: UiBatchSink): () => void {
  sink = next;
  return () => {
    if (sink === next) sink = null;
  };
}

/** Shows the receipt in the chat; answers whether a chat took it (false while no chat store runs). */
export function pushUiBatch(text: string, displays: UiBatchDisplay[]): boolean {
  if (!sink) return false;
  sink(text, displays);
  return true;
}
