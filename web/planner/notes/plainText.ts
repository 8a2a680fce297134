// A parsed note as plain text: for one-line previews and anywhere markup cannot be drawn.
import { ATTACH_LABEL_PREFIX, ATTACH_SCHEME } from './spans';
import type { NoteBlock, NoteSpan } from './model';
import { shortUrl } from './shortUrl';
import { alignTableRows } from './tableText';

export interface PlainTextOptions {
  /** "short" cuts link targets with shortUrl. */
  url?: 'full' | 'short';
  /** "inline" gives one line per row with the cells joined by " | "; anything else aligns the columns. */
  table?: string;
}

function spanText(span: NoteSpan, o: PlainTextOptions): string {
  switch (span.t) {
    case 'link': {
      if (!span.url) return span.v;
      const target = o.url === 'short' ? shortUrl(span.url) : span.url;
      return span.v ? span.v + '(' + target + ')' : target;
    }
    case 'attach':
      return '[' + ATTACH_LABEL_PREFIX + span.name + '](' + ATTACH_SCHEME + span.id + ')';
    default:
      return span.v;
  }
}

const spansText = (spans: NoteSpan[], o: PlainTextOptions) => spans.map((s) => spanText(s, o)).join('');

function blockLines(block: NoteBlock, o: PlainTextOptions): string[] {
  switch (block.b) {
    case 'fence':
      return [block.text];
    case 'li':
      return [block.ordered ? block.marker + ' ' + spansText(block.spans, o) : spansText(block.spans, o)];
    case 'table':
      if (o.table === 'inline') return block.rows.filter((r): r is string[] => r !== null).map((r) => r.join(' | '));
      return alignTableRows(block.rows);
    default:
      return [spansText(block.spans, o)];
  }
}

export function noteToPlainText(blocks: readonly NoteBlock[], options: PlainTextOptions = {}): string {
  const o = { url: options.url ?? 'full', table: options.table };
  return blocks.flatMap((b) => blockLines(b, o)).join('\n');
}

/** The to-do list's one-line preview: short links, inline tables, every line break folded to a space. */
export function notePreviewLine(blocks: readonly NoteBlock[]): string {
  return noteToPlainText(blocks, { url: 'short', table: 'inline' }).replace(/\s*\n\s*/g, ' ');
}
