// The chat's cards: tool receipts and batches, and the confirmation, question, brief and capture cards.
export { default as ToolCard } from './ToolCard.svelte';
export { default as ToolArgs } from './ToolArgs.svelte';
export { default as ToolBatch } from './ToolBatch.svelte';
export * from './toolCardText';
export { rowLabel } from './batchRow';
export { runUndo, recreateDraft } from './undo';
