// What the detail panel's attachment section needs of the attachment store. The store connects
// itself when it starts; until then no store is there and the section shows nothing.
import { writable, type Readable } from 'svelte/store';

export interface AttachmentOwner {
  kind: 'event' | 'todo';
  id: string;
}

export interface DetailAttachment {
  id: string;
  name: string;
  mime?: string;
  size: number;
  owner: AttachmentOwner;
}

export type AddOutcome = { ok: true; id: string; name: string } | { ok: false; reason: string };

export interface AttachmentsPort {
  /** Every attachment on this device. */
  items: Readable<readonly DetailAttachment[]>;
  hydrated(): boolean;
  hydrate(): Promise<void>;
  add(owner: AttachmentOwner, file: File): Promise<AddOutcome>;
  remove(id: string): unknown;
  open(id: string): unknown;
  /** The largest file the store takes, in bytes. */
  singleFileLimit: number;
  formatBytes(bytes: number): string;
}

const port = writable<AttachmentsPort | null>(null);
export const attachmentsPort: Readable<AttachmentsPort | null> = { subscribe: port.subscribe };

/** The attachment store hands itself in; returns the disconnect function. */
export function connectAttachments(next: AttachmentsPort): () => void {
  port.set(next);
  return () => port.update((p) => (p === next ? null : p));
}

export const ATTACHMENT_ERROR_MS = 5000;
export const writeFailedText = (message: string) => `没加上 —— 本机写入时出了错(${message})`;
export const attachmentLink = (id: string, name: string) => `[附件:${name}](attach:${id})`;

/** Adds the files one after another; answers the first refusal or failure as the text to show. */
export async function addFiles(
  p: AttachmentsPort,
  owner: AttachmentOwner,
  files: readonly File[],
  onAdded: (added: { id: string; name: string }) => void,
): Promise<string | null> {
  let first: string | null = null;
  for (const file of files) {
    try {
      const out = await p.add(owner, file);
      if (out.ok) onAdded({ id: out.id, name: out.name });
      else first ??= out.reason;
    } catch (err) {
      first ??= writeFailedText(err instanceof Error ? err.message : String(err));
    }
  }
  return first;
}
