// The composer's files: picked, pasted or dropped, they go into the attachment store at once under
// the chat's draft (so they survive a restart like the draft text) and move to the message when it
// is sent. The limits and their texts are the attachment store's; per message as per event.
import { CHAT_DRAFT_OWNER } from '../../account/attachments/chatOwners';
import type { AttachmentMeta, AttachmentOwner } from '../../account/attachments/model';
import type { AddResult, AttachmentFile } from '../../account/attachments/useAttachments';
import { writeFailedText } from '../../planner/detail/attachmentsPort';
import { isReadableKind } from '../chat/attachments';
import type { ChatAttachment } from '../chat/types';

export const DRAFT_OWNER: AttachmentOwner = { kind: 'chat', id: CHAT_DRAFT_OWNER };
/** How long a refusal stays under the input. */
export const ATTACH_ERROR_MS = 5000;
export const NOT_READ_NOTE = '图片等文件只随这条存下,模型读不到内容';

/** The composer's files, in the order they were added, as a message will carry them. */
export function draftAttachments(items: readonly AttachmentMeta[]): ChatAttachment[] {
  return items
    .filter((m) => m.owner.kind === DRAFT_OWNER.kind && m.owner.id === DRAFT_OWNER.id)
    .map((m) => ({ id: m.id, name: m.name, bytes: m.bytes, mime: m.mime }));
}

/** Whether the note about files the model cannot read shows under the chips. */
export const showsNotReadNote = (list: readonly Pick<ChatAttachment, 'mime' | 'name'>[]): boolean => list.some((a) => !isReadableKind(a));

/**
 * Adds the files one after another; answers the first refusal's reason, or the text of the first
 * write failure, or null when every file went in. A refused file does not stop the others.
 */
export async function addDraftFiles(files: readonly AttachmentFile[], add: (owner: AttachmentOwner, file: AttachmentFile) => Promise<AddResult>): Promise<string | null> {
  let first: string | null = null;
  for (const file of files) {
    try {
      const out = await add(DRAFT_OWNER, file);
      if (!out.ok) first ??= out.reason;
    } catch (err) {
      first ??= writeFailedText(err instanceof Error ? err.message : String(err));
    }
  }
  return first;
}

/** The files a paste or a drop carries; none when it carries only text. */
export function filesOf(data: DataTransfer | null | undefined): File[] {
  if (!data) return [];
  if (data.files && data.files.length) return [...data.files];
  // Some sources put a pasted image only among the items.
  const out: File[] = [];
  for (const item of data.items ? [...data.items] : []) {
    if (item.kind !== 'file') continue;
    const f = item.getAsFile();
    if (f) out.push(f);
  }
  return out;
}

/** Whether a drag carries files (and not only text), judged by its types while it is over the composer. */
export const dragHasFiles = (data: DataTransfer | null | undefined): boolean => !!data && [...(data.types ?? [])].includes('Files');
