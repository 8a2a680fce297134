// The attachments as a stored ZIP: "index.json" first, then one entry per stored file.
import type { KvRepo } from '../../shell/store';
import type { BlobStore } from '../attachments/blobStore';
import { ATTACHMENTS_KEY, type AttachmentMeta } from '../attachments/model';
import { buildStoredZip, type ZipEntry } from './zip';

export interface AttachmentsArchive {
  count: number;
  bytes: Uint8Array;
  missing: string[];
}

/** id + "__" + the name (the id without metadata), every run of slashes made one "_". */
export function archiveEntryName(id: string, meta?: Pick<AttachmentMeta, 'name'>): string {
  const name = typeof meta?.name === 'string' && meta.name ? meta.name : id;
  return `${id}__${name.replace(/[/\\]+/g, '_')}`;
}

const listOf = (v: unknown): AttachmentMeta[] =>
  Array.isArray(v) ? (v.filter((m) => m && typeof m === 'object' && typeof m.id === 'string') as AttachmentMeta[]) : [];

export async function buildAttachmentsArchive(repo: KvRepo, blobs: BlobStore, now: Date): Promise<AttachmentsArchive | null> {
  const stored = await repo.get<unknown>(ATTACHMENTS_KEY);
  const items = Array.isArray(stored) ? stored : [];
  const metas = listOf(stored);
  const ids = await blobs.list();
  if (items.length === 0 && ids.length === 0) return null;
  const byId = new Map(metas.map((m) => [m.id, m]));
  const files: ZipEntry[] = [];
  for (const id of ids) {
    const data = await blobs.read(id).catch(() => null);
    if (!data) continue;
    const meta = byId.get(id);
    files.push({ name: archiveEntryName(id, meta), data, mtime: meta?.addedAt ?? now });
  }
  const missing = metas.map((m) => m.id).filter((id) => !ids.includes(id));
  const index = { app: 'mivo', kind: 'attachments', exportedAt: now.toISOString(), items, missing };
  const indexEntry: ZipEntry = { name: 'index.json', data: new TextEncoder().encode(JSON.stringify(index, null, 2)), mtime: now };
  return { count: files.length, bytes: buildStoredZip([indexEntry, ...files], now), missing };
}

/** Removes every attachment file and writes an empty list; answers how many files went. */
export async function clearAttachments(repo: KvRepo, blobs: BlobStore): Promise<number> {
  const removed = await blobs.clear();
  await repo.set(ATTACHMENTS_KEY, []);
  return removed;
}
