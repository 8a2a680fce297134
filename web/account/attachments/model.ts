// The metadata of one attachment, as the list under "attachments" keeps it in insertion order.
export const ATTACHMENTS_KEY = 'attachments';

export type OwnerKind = 'event' | 'todo';

export interface AttachmentOwner {
  kind: OwnerKind;
  id: string;
}

export interface AttachmentMeta {
  id: string;
  owner: AttachmentOwner;
  /** The name as picked, or the id when the file had none. */
  name: string;
  bytes: number;
  mime: string;
  /** ISO time of adding. */
  addedAt: string;
}

export const ownerKey = (o: AttachmentOwner): string => `${o.kind}:${o.id}`;
export const sameOwner = (a: AttachmentOwner, b: AttachmentOwner): boolean => a.kind === b.kind && a.id === b.id;
