// Attachment ids: the file name on disk and the IndexedDB key, so only safe characters.
export const ATTACHMENT_ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;

export function isAttachmentId(id: unknown): id is string {
  return typeof id === 'string' && ATTACHMENT_ID_PATTERN.test(id);
}

/** The message every byte store throws for an id that breaks the rule. */
export const badIdText = (id: unknown): string => '附件 id 不合法:' + String(id);

export function assertAttachmentId(id: unknown): asserts id is string {
  if (!isAttachmentId(id)) throw new Error(badIdText(id));
}

/** "a" + epoch ms in base 36 + "_" + 12 random hex characters. */
export function newAttachmentId(now: number = Date.now()): string {
  const uuid = typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : null;
  const tail = uuid ? uuid.replace(/-/g, '').slice(0, 12) : Math.random().toString(36).slice(2, 14).padEnd(12, '0');
  return 'a' + now.toString(36) + '_' + tail;
}
