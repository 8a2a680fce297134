// The chat's cards: tool receipts and batches, and the confirmation, question, brief and capture cards.
export { default as ToolCard } from './ToolCard.svelte';
export { default as ToolArgs } from './ToolArgs.svelte';
export { default as ToolBatch } from './ToolBatch.svelte';
export * from './toolCardText';
export { rowLabel } from './batchRow';
export { runUndo, recreateDraft } from './undo';
export { default as DraftCard } from './DraftCard.svelte';
export { default as AskCard } from './AskCard.svelte';
export { default as BriefCard } from './BriefCard.svelte';
export { default as CaptureCard } from './CaptureCard.svelte';
export { applyDraftEdits, initialEdits, summaryRows, type DraftEdits } from './draftCard';
export { morningView, reviewInput, stripBlocks } from './briefCard';
export { default as ReplyText } from './ReplyText.svelte';
export { replyLines, inlineParts } from './replyText';
