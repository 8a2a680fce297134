export { TALK_PREFIX, QUESTION_PATTERN, TIME_ONLY_TEXT, classifyInput, parseTodoInput, type InputKind, type TodoParse } from './classifyInput';
export { highlightSpans, spanShift, type HighlightSpan, type HighlightKind, type InputEntry } from './highlightSpans';
export { autosizeComposer, COMPOSER_MIN_H, COMPOSER_MAX_H } from './autosizeComposer';
export { default as HighlightOverlay } from './HighlightOverlay.svelte';
