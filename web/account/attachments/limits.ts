// How much may be attached, and how sizes are written.
import type { AttachmentMeta } from './model';

const MB = 1024 * 1024;
export const ATTACHMENT_MAX_BYTES = 10 * MB;
export const ATTACHMENTS_PER_OWNER = 10;
export const OWNER_MAX_BYTES = 50 * MB;
export const TOTAL_MAX_BYTES = 200 * MB;

export function formatBytes(n: number): string {
  if (typeof n !== 'number' || !Number.isFinite(n) || n < 0) return '0 B';
  if (n < 1024) return `${n} B`;
  if (n < MB) return `${Math.round(n / 1024)} KB`;
  const m = n / MB;
  return m >= 100 ? `${Math.round(m)} MB` : `${Math.round(m * 10) / 10} MB`;
}

export interface FileLike {
  name: string;
  size: number;
  type?: string;
}

export type LimitCheck = { ok: true } | { ok: false; reason: string };

const sum = (items: readonly AttachmentMeta[]) => items.reduce((t, m) => t + (Number.isFinite(m.bytes) ? m.bytes : 0), 0);

/** The first limit the file would break, in the order single file, count, owner total, overall total. */
export function checkAttachmentLimits(file: FileLike, ownerItems: readonly AttachmentMeta[], allItems: readonly AttachmentMeta[]): LimitCheck {
  const name = file.name || '这个文件';
  if (file.size > ATTACHMENT_MAX_BYTES) {
    return { ok: false, reason: `「${name}」有 ${formatBytes(file.size)},超过单个附件 ${formatBytes(ATTACHMENT_MAX_BYTES)} 的上限 —— 这个没加上` };
  }
  if (ownerItems.length >= ATTACHMENTS_PER_OWNER) {
    return { ok: false, reason: `这条已经有 ${ownerItems.length} 个附件,上限 ${ATTACHMENTS_PER_OWNER} 个 —— 「${name}」没加上` };
  }
  const ownerTotal = sum(ownerItems) + file.size;
  if (ownerTotal > OWNER_MAX_BYTES) {
    return { ok: false, reason: `这条的附件加上「${name}」会有 ${formatBytes(ownerTotal)},超过每条 ${formatBytes(OWNER_MAX_BYTES)} 的上限 —— 这个没加上` };
  }
  const total = sum(allItems) + file.size;
  if (total > TOTAL_MAX_BYTES) {
    return {
      ok: false,
      reason: `本机所有附件加上「${name}」会有 ${formatBytes(total)},超过 ${formatBytes(TOTAL_MAX_BYTES)} 的上限 —— 这个没加上;删几个旧的再试`,
    };
  }
  return { ok: true };
}
