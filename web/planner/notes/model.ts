// What a note parses into: blocks (one per line, or a fenced or table run of lines) of inline spans.

export type NoteSpan =
  | { t: 'text'; v: string }
  | { t: 'code'; v: string }
  | { t: 'bold'; v: string }
  | { t: 'italic'; v: string }
  | { t: 'strike'; v: string }
  | { t: 'link'; v: string; url: string }
  | { t: 'attach'; id: string; name: string };

/** A table row: its cell texts, or null for a separator row. */
export type TableRow = string[] | null;

export type NoteBlock =
  | { b: 'h'; level: 1 | 2 | 3; spans: NoteSpan[] }
  | { b: 'quote'; spans: NoteSpan[] }
  | { b: 'li'; ordered: boolean; marker: string; spans: NoteSpan[] }
  | { b: 'fence'; text: string }
  | { b: 'table'; rows: TableRow[] }
  | { b: 'p'; spans: NoteSpan[] };
