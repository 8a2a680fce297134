// The attachment store as the detail panel's attachment section sees it.
import { derived } from 'svelte/store';
import { connectAttachments, type AttachmentsPort } from '../../planner/detail/attachmentsPort';
import { push } from '../../shell/toast/toastStore';
import { ATTACHMENT_MAX_BYTES, formatBytes } from './limits';
import { openAttachment } from './open';
import { attachmentItems, useAttachments } from './useAttachments';

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function detailAttachmentsPort(): AttachmentsPort {
  return {
    items: derived(attachmentItems, (list) => list.map((m) => ({ id: m.id, name: m.name, mime: m.mime, size: m.bytes, owner: m.owner }))),
    hydrated: () => useAttachments.get().hydrated,
    hydrate: () => useAttachments.hydrate(),
    async add(owner, file) {
      const out = await useAttachments.add(owner, file);
      return out.ok ? { ok: true, id: out.meta.id, name: out.meta.name } : out;
    },
    remove: (id) => useAttachments.remove(id),
    // A file that cannot be opened says why, in the words of the failure itself.
    open: (id) => {
      const meta = useAttachments.get().items.find((m) => m.id === id);
      if (!meta) return Promise.resolve();
      return openAttachment(meta).catch((e) => push({ text: errorText(e), icon: 'bell' }));
    },
    singleFileLimit: ATTACHMENT_MAX_BYTES,
    formatBytes,
  };
}

/** Hands the store to the detail panel; answers the disconnect function. */
export function connectDetailAttachments(): () => void {
  return connectAttachments(detailAttachmentsPort());
}
