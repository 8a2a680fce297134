// The assistant's reply text: bullet lines, and inline code and bold marks; nothing else is read.
export type Inline = { kind: 'text' | 'code' | 'bold'; text: string };
export type ReplyLine = { bullet: boolean; parts: Inline[] };

const BULLET = /^\s*[-*]\s+(.*)$/;
// Backticks first, then double asterisks; an empty pair stays as written.
const MARK = /`([^`]+)`|\*\*(.+?)\*\*/g;

export function inlineParts(line: string): Inline[] {
  const parts: Inline[] = [];
  let last = 0;
  for (const m of line.matchAll(MARK)) {
    if (m.index > last) parts.push({ kind: 'text', text: line.slice(last, m.index) });
    parts.push(m[1] !== undefined ? { kind: 'code', text: m[1] } : { kind: 'bold', text: m[2] });
    last = m.index + m[0].length;
  }
  if (last < line.length) parts.push({ kind: 'text', text: line.slice(last) });
  return parts;
}

export function replyLines(text: string): ReplyLine[] {
  return text.split('\n').map((line) => {
    const b = BULLET.exec(line);
    return b ? { bullet: true, parts: inlineParts(b[1]) } : { bullet: false, parts: inlineParts(line) };
  });
}
