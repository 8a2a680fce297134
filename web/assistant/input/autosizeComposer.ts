// The chat's text area grows with its content between one line and four.
export const COMPOSER_MIN_H = 28;
export const COMPOSER_MAX_H = 96;

/** Sets and answers the text area's height; nothing without a text area. */
export function autosizeComposer(textArea: HTMLTextAreaElement | null | undefined): number | undefined {
  if (!textArea) return undefined;
  textArea.style.height = 'auto';
  const scroll = textArea.scrollHeight;
  const height = Number.isFinite(scroll) && scroll > 0
    ? Math.min(COMPOSER_MAX_H, Math.max(COMPOSER_MIN_H, Math.ceil(scroll)))
    : COMPOSER_MIN_H;
  textArea.style.height = `${height}px`;
  return height;
}
