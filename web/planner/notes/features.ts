// The switches of the note markdown. A switched-off feature leaves its syntax as plain text.

export interface NoteFeatures {
  code: boolean;
  bold: boolean;
  bullet: boolean;
  italic: boolean;
  strike: boolean;
  link: boolean;
  ordered: boolean;
  heading: boolean;
  quote: boolean;
  fence: boolean;
  table: boolean;
  attach: boolean;
}

/** Everything on: the notes of this system use the whole syntax. */
export const NOTE_FEATURES: Readonly<NoteFeatures> = Object.freeze({
  code: true,
  bold: true,
  bullet: true,
  italic: true,
  strike: true,
  link: true,
  ordered: true,
  heading: true,
  quote: true,
  fence: true,
  table: true,
  attach: true,
});
