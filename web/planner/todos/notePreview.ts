// The one-line note preview of a to-do row: the note's markdown as plain text on one line.
import { NOTE_FEATURES, notePreviewLine, parseNoteBlocks } from '../notes';

export function notePreview(note: string | undefined): string {
  const t = note?.trim();
  if (!t) return '';
  return notePreviewLine(parseNoteBlocks(t, NOTE_FEATURES));
}
