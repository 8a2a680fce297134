// Opening an attachment: with the system's program inside the shell, else as a download.
import { blobStore, type BlobStore } from './blobStore';
import { downloadBlob } from './download';
import type { AttachmentMeta } from './model';

export async function openAttachment(meta: Pick<AttachmentMeta, 'id' | 'name' | 'mime'>, blobs: BlobStore = blobStore()): Promise<void> {
  if (blobs.open) {
    await blobs.open(meta.id, meta.name);
    return;
  }
  const bytes = await blobs.read(meta.id);
  if (bytes) downloadBlob(meta.name, bytes, meta.mime || 'application/octet-stream');
}
