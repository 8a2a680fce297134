// Pictures sent in the chat show as pictures. The page's policy allows images only from itself and
// from data addresses, so the bytes become a data address; the last few are kept for re-renders.
import type { ChatAttachment } from '../chat/types';

/** Larger pictures show as a file chip: a data address of many megabytes is not worth its memory. */
export const THUMB_MAX_BYTES = 4 * 1024 * 1024;
const KEEP = 24;

const cache = new Map<string, string>();

/** Whether a file shows as a picture: a picture type the browser draws, within the size. */
export const showsAsPicture = (a: Pick<ChatAttachment, 'mime' | 'bytes'>): boolean =>
  /^image\/(png|jpeg|gif|webp|bmp|avif|svg\+xml)$/i.test(a.mime) && a.bytes <= THUMB_MAX_BYTES;

export function dataUrlOf(bytes: Uint8Array, mime: string): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return `data:${mime};base64,${btoa(binary)}`;
}

/** The picture's data address, or null when its bytes cannot be had. */
export async function pictureOf(a: ChatAttachment, read: (id: string) => Promise<Uint8Array | null>): Promise<string | null> {
  const hit = cache.get(a.id);
  if (hit) return hit;
  const bytes = await read(a.id).catch(() => null);
  if (!bytes || bytes.byteLength === 0) return null;
  const url = dataUrlOf(bytes, a.mime);
  cache.set(a.id, url);
  while (cache.size > KEEP) cache.delete(cache.keys().next().value!);
  return url;
}
