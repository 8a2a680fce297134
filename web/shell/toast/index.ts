export * from './toastStore';
export * from './undoHistory';
export { installUndoShortcut } from './undoShortcut';
export { default as Toaster } from './Toaster.svelte';
