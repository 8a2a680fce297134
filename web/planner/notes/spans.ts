// Inline markdown of a note line: links and attachment links, code, bold, strike and italic.
import type { NoteFeatures } from './features';
import type { NoteSpan } from './model';

export const ATTACH_SCHEME = 'attach:';
/** Attachment links are written with this before the file name; it is not part of the name. */
export const ATTACH_LABEL_PREFIX = '附件:';

type Kind = 'link' | 'code' | 'bold' | 'strike' | 'italic';

// Tried in this order at each position. A link target may hold groups in parentheses one level
// deep, so a file named "photo (1).jpg" keeps its whole name.
const TOKENS: [Kind, RegExp][] = [
  ['link', /!?\[[^\]\n]*\]\((?:[^()\n]|\([^()\n]*\))*\)/y],
  ['code', /`[^`\n]+`/y],
  ['bold', /\*\*[^*\n]+\*\*/y],
  ['strike', /~~[^~\n]+~~/y],
  ['italic', /\*[^*\n]+\*/y],
];

/**
 * Whether a link can start at `at`: its label ends at the first "]" after the "[", which must be on
 * the same line and followed by "(". Checking that first keeps a long line full of "[" linear.
 */
function linkCanStart(text: string, at: number): boolean {
  const open = text[at] === '!' ? at + 1 : at;
  if (text[open] !== '[') return false;
  const close = text.indexOf(']', open);
  if (close < 0 || text[close + 1] !== '(') return false;
  const eol = text.indexOf('\n', open);
  return eol < 0 || eol > close;
}

function tokenAt(text: string, at: number): { kind: Kind; raw: string } | null {
  for (const [kind, re] of TOKENS) {
    if (kind === 'link' && !linkCanStart(text, at)) continue;
    re.lastIndex = at;
    const m = re.exec(text);
    if (m) return { kind, raw: m[0] };
  }
  return null;
}

/** The span a token stands for, or null when it stays plain text. */
function spanOf(kind: Kind, raw: string, f: NoteFeatures): NoteSpan | null {
  switch (kind) {
    case 'link': {
      if (!f.link) return null;
      const open = raw.indexOf('](');
      const label = raw.slice(raw.startsWith('!') ? 2 : 1, open);
      const target = raw.slice(open + 2, -1);
      if (target.startsWith(ATTACH_SCHEME)) {
        if (!f.attach) return null;
        const name = label.startsWith(ATTACH_LABEL_PREFIX) ? label.slice(ATTACH_LABEL_PREFIX.length) : label;
        return { t: 'attach', id: target.slice(ATTACH_SCHEME.length), name };
      }
      return { t: 'link', v: label, url: target };
    }
    case 'code':
      return f.code && raw.length > 2 ? { t: 'code', v: raw.slice(1, -1) } : null;
    case 'bold':
      return f.bold && raw.length > 4 ? { t: 'bold', v: raw.slice(2, -2) } : null;
    case 'strike':
      return f.strike && raw.length > 4 ? { t: 'strike', v: raw.slice(2, -2) } : null;
    case 'italic':
      return f.italic && raw.length > 2 ? { t: 'italic', v: raw.slice(1, -1) } : null;
  }
}

/** The spans of a text; never empty (an empty text is one empty text span). */
export function parseNoteSpans(text: string, features: NoteFeatures): NoteSpan[] {
  const out: NoteSpan[] = [];
  let plain = '';
  const flush = () => {
    if (plain) out.push({ t: 'text', v: plain });
    plain = '';
  };
  let i = 0;
  while (i < text.length) {
    const token = tokenAt(text, i);
    if (!token) {
      plain += text[i];
      i += 1;
      continue;
    }
    const span = spanOf(token.kind, token.raw, features);
    if (span) {
      flush();
      out.push(span);
    } else {
      plain += token.raw;
    }
    i += token.raw.length;
  }
  flush();
  return out.length ? out : [{ t: 'text', v: '' }];
}
