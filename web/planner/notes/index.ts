// Note markdown: the parser, the plain-text form and the renderer of event and to-do notes.
export { NOTE_FEATURES, type NoteFeatures } from './features';
export type { NoteSpan, NoteBlock, TableRow } from './model';
export { parseNoteSpans, ATTACH_SCHEME, ATTACH_LABEL_PREFIX } from './spans';
export { parseNoteBlocks } from './blocks';
export { noteToPlainText, notePreviewLine, type PlainTextOptions } from './plainText';
export { shortUrl } from './shortUrl';
export { textDisplayWidth, alignTableRows } from './tableText';
export { groupListBlocks, type RenderBlock } from './listGroups';
export { noteAttachments, provideNoteAttachments, attachmentSizeText, GONE_ATTACHMENT_TEXT, type NoteAttachment } from './attachments';
export { default as NoteMarkdown } from './NoteMarkdown.svelte';
