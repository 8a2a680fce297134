/**
 * A toast click arrives as "verb|id". Ids may themselves hold "|", so only the first one splits.
 * No id means there is nothing to act on; a missing verb means the body was clicked ("open").
 */
export function splitReminderAction(payload: unknown): { id: string; action: string } | null {
  const text = typeof payload === 'string' ? payload : String(payload);
  const bar = text.indexOf('|');
  if (bar < 0) return null;
  const id = text.slice(bar + 1);
  if (!id) return null;
  return { id, action: text.slice(0, bar) || 'open' };
}
