// A note's lines as blocks: fences, tables, headings, quotes, list items and paragraphs.
import type { NoteFeatures } from './features';
import type { NoteBlock, TableRow } from './model';
import { parseNoteSpans } from './spans';

const FENCE = /^\s*```/;
const TABLE_ROW = /^\s*\|(.*)\|\s*$/;
const SEPARATOR_CELL = /^[\s:-]*$/;
const HEADING = /^(#{1,3})\s+(.*)$/;
const QUOTE = /^> ?(.*)$/;
const NUMBERED = /^\s*(\d{1,3})[.)]\s+(.*)$/;
const BULLET = /^\s*[-*]\s+(.*)$/;

function tableRow(inside: string): TableRow {
  const cells = inside.split('|').map((c) => c.trim());
  return cells.every((c) => SEPARATOR_CELL.test(c)) ? null : cells;
}

function lineBlock(line: string, f: NoteFeatures): NoteBlock {
  const spans = (text: string) => parseNoteSpans(text, f);
  let m: RegExpExecArray | null;
  if (f.heading && (m = HEADING.exec(line))) return { b: 'h', level: m[1].length as 1 | 2 | 3, spans: spans(m[2]) };
  if (f.quote && (m = QUOTE.exec(line))) return { b: 'quote', spans: spans(m[1]) };
  if (f.ordered && (m = NUMBERED.exec(line))) return { b: 'li', ordered: true, marker: m[1] + '.', spans: spans(m[2]) };
  if (f.bullet && (m = BULLET.exec(line))) return { b: 'li', ordered: false, marker: '', spans: spans(m[1]) };
  return { b: 'p', spans: spans(line) };
}

export function parseNoteBlocks(text: string, features: NoteFeatures): NoteBlock[] {
  const blocks: NoteBlock[] = [];
  // The open fence: the line that opened it and the lines collected since.
  let fence: { opener: string; lines: string[] } | null = null;
  for (const raw of text.split('\n')) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (features.fence && FENCE.test(line)) {
      if (fence) {
        blocks.push({ b: 'fence', text: fence.lines.join('\n') });
        fence = null;
      } else {
        fence = { opener: line, lines: [] };
      }
      continue;
    }
    if (fence) {
      fence.lines.push(line);
      continue;
    }
    const row = features.table ? TABLE_ROW.exec(line) : null;
    if (row) {
      const last = blocks[blocks.length - 1];
      if (last?.b === 'table') last.rows.push(tableRow(row[1]));
      else blocks.push({ b: 'table', rows: [tableRow(row[1])] });
      continue;
    }
    blocks.push(lineBlock(line, features));
  }
  // A fence left open is no fence: its opening line and its lines read as paragraphs, so text
  // typed after an unfinished fence never disappears. The opening line shows as it was written.
  if (fence) {
    blocks.push({ b: 'p', spans: parseNoteSpans(fence.opener.trim(), features) });
    for (const line of fence.lines) blocks.push({ b: 'p', spans: parseNoteSpans(line, features) });
  }
  return blocks;
}
