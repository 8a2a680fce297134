// The chat's record of its last history trim, read by the chat store and the export.

export const TRIM_AUDIT_KEY = 'trimAudit';

export function isTrustedAudit(record: unknown): boolean {
  return typeof record === 'object' && record !== null && (record as { trusted?: unknown }).trusted === true;
}
