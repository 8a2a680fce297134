// What of an error may leave the device: a few allow-listed words as its label, and the stack's frame
// lines without quoted text or any non-ASCII character (user text is often Chinese, often quoted).

export const ERROR_LABEL_WORDS: readonly string[] = [
  'AUTH_EXPIRED', 'UNAUTHENTICATED', 'QUOTA_EXHAUSTED', 'NETWORK_OFFLINE', 'RATE_LIMITED',
  'PRIVACY_LOCAL_UNAVAILABLE', 'GATEWAY_UNAVAILABLE', 'Error', 'TypeError', 'RangeError',
  'ReferenceError', 'SyntaxError', 'URIError', 'EvalError', 'AggregateError', 'AbortError',
  'TimeoutError', 'NetworkError', 'QuotaExceededError', 'SecurityError', 'NotFoundError',
  'ECONNREFUSED', 'ETIMEDOUT', 'ENOTFOUND', 'ECONNRESET', 'EHOSTUNREACH', 'EPIPE', 'EACCES',
  'TOOL_FAILURE', 'TOOL_ITEM', 'TOOL_SLOT', 'TOOL_MEMORY', 'TOOL_REMINDER', 'TOOL_GOAL', 'TOOL_ASK',
  'TOOL_FOCUS', 'TOOL_AGENT', 'CompleteFailed', 'BAD_TIMEZONE', 'turn_calls', 'turn_tokens',
  'upstream', 'DUE_AMBIGUOUS', 'DUE_PARTIAL', 'SCHEMA_REJECT',
];
const WORDS = new Set(ERROR_LABEL_WORDS);
const WORD_SHAPES = [/^TZ_[A-Za-z0-9_]{1,52}$/, /^HTTP_[0-9]{3}$/, /^FIELD_[A-Za-z][A-Za-z0-9]{0,40}$/];
const MAX_LABEL_WORDS = 3;

// Opening and closing marks; a span runs from an opening mark to the nearest matching closing mark.
const QUOTE_SPANS = [
  /「[^」]*」/g, /『[^』]*』/g, /"[^"]*"/g, /'[^']*'/g, /`[^`]*`/g, /“[^”]*”/g, /‘[^’]*’/g,
];

export function scrubText(text: string, limit = 500): string {
  let out = text;
  for (const span of QUOTE_SPANS) out = out.replace(span, '');
  out = out.replace(/[^\x20-\x7E\n]/g, '');
  out = out.replace(/\s{3,}/g, ' ');
  return out.slice(0, limit);
}

// "    at f (app://localhost/a.js:1:2)" (Chromium) and "f@app://localhost/a.js:1:2" (WebKit, Firefox).
const FRAME_LINES = [/^[ \t]*at /, /^[^@\s]*@\S+:\d+$/];
export const STACK_LIMIT = 2000;

export function scrubStack(stack: string, limit = STACK_LIMIT): string {
  const frames = stack.split('\n').filter((line) => FRAME_LINES.some((re) => re.test(line)));
  return scrubText(frames.join('\n'), limit);
}

/** Up to three allow-listed words of a message, or "unlabeled". */
export function errorLabel(message: string): string {
  const kept: string[] = [];
  for (const word of message.match(/[A-Za-z0-9_]+/g) ?? []) {
    if (!/^[A-Za-z][A-Za-z0-9_]+$/.test(word) || kept.includes(word)) continue;
    if (!WORDS.has(word) && !WORD_SHAPES.some((re) => re.test(word))) continue;
    kept.push(word);
    if (kept.length === MAX_LABEL_WORDS) break;
  }
  return kept.length ? kept.join(' ') : 'unlabeled';
}

/** A time-zone name as a word that passes `errorLabel`. */
export function tzLabel(zone: string): string {
  const body = zone.replace(/[^A-Za-z0-9]/gu, '_').slice(0, 48);
  return `TZ_${body || 'empty'}`;
}
