// The one-line note preview of a to-do row.
export function notePreview(note: string | undefined): string {
  const t = note?.trim();
  if (!t) return '';
  return t.replace(/\s*[\r\n]+\s*/g, ' ');
}
