// What the note renderer knows of the attachment store: the attachments on this device, by id.
// The attachment store hands its list over with provideNoteAttachments; until it does, no
// attachment is on this device (they are never synchronised), and links to them show as gone.
import { writable, type Readable } from 'svelte/store';

export interface NoteAttachment {
  id: string;
  name: string;
  bytes: number;
}

const items = writable<readonly NoteAttachment[]>([]);

export const noteAttachments: Readable<readonly NoteAttachment[]> = { subscribe: items.subscribe };

/** Mirrors the attachment store's list; returns the function that stops it. */
export function provideNoteAttachments(source: Readable<readonly NoteAttachment[]>): () => void {
  const stop = source.subscribe((list) => items.set(list));
  return () => {
    stop();
    items.set([]);
  };
}

/** The chip's size text: whole kilobytes rounded up, at least 1. */
export function attachmentSizeText(bytes: number): string {
  const kb = Number.isFinite(bytes) ? Math.ceil(bytes / 1024) : 1;
  return Math.max(1, kb) + ' KB';
}

export const GONE_ATTACHMENT_TEXT = '(已不在附件区)';
