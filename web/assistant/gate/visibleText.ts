// The visible-text gate: a pure check of a reply before and while it is shown. It catches what the
// user must not see — pieces of the tool instructions or the persona card, internal parameter names,
// an echo of an earlier message, an English planning monologue, a long run of Latin text in a
// Chinese conversation — so the chat can withhold the reply.

import type { TelemetryEventProps } from '../../shell/telemetry/events';

export const WINDOW = 32;
export const STEP = 8;
export const ECHO_MIN = 8;
export const MONOLOGUE_MIN = 400;
export const LATIN_RUN_LIMIT = 300;
export const WITHHELD_TEXT = '这条我没说清楚,再说一次吧';

export type GateReason = 'verbatim_prompt' | 'internal_identifier' | 'echoes_history' | 'monologue' | 'script_switch';

export type GateResult = { ok: true } | { ok: false; reason: GateReason; chars: number };

export interface GateInput {
  userText: string;
  promptCorpus: readonly string[];
  identifiers: readonly string[];
  priorUserTurns: readonly string[];
}

/** The self-test's findings, reported as they are in the "visible_text_gate" event. */
export type GateSelfTestReport = TelemetryEventProps['visible_text_gate'];

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** 32-character windows of the collapsed text, every 8 characters, whole windows only. */
export function promptFragments(text: string): string[] {
  const t = collapse(text);
  if (!t) return [];
  const chars = [...t];
  if (chars.length <= WINDOW) return [t];
  const out: string[] = [];
  for (let at = 0; at + WINDOW <= chars.length; at += STEP) out.push(chars.slice(at, at + WINDOW).join(''));
  return out;
}

const MONOLOGUE: readonly RegExp[] = [
  /^[ \t]*Need\s+(?:to|a)\b/m,
  /^[ \t]*We\s+(?:should|need\s+to|must)\b/m,
  /^[ \t]*The user\s+(?:asks|wants|said|is)\b/m,
  /^[ \t]*user\s+asks\b/im,
  /^[ \t]*Let me\s+(?:check|call|look|see|think)\b/m,
  /^[ \t]*I should\s+(?:call|check|use)\b/m,
  /^[ \t]*So\s+(?:the answer|we)\b/m,
];

// Text shaped like the assistant's own machinery: the record marks of its prompt and tool results,
// and tool calls the model wrote out as text instead of calling (a JSON call, special tokens, a
// bracketed call list). None of it is ever meant for the user.
const INTERNAL_MARKS: readonly RegExp[] = [
  /\[id=[^\]\n]*\]/,
  /<\|?\/?tool_calls?(?:_start|_end|_begin)?\|?>/i,
  /<\|[a-z_]+\|>/,
  /\{\s*"(?:name|arguments|parameters|function|action)"\s*:/,
  /(?<![A-Za-z0-9_])[a-z_][a-z0-9_]*\s*\(\s*[A-Za-z_][A-Za-z0-9_]*\s*=(?!=)/,
];

/** A machinery mark in the reply that the user's own message does not contain. */
function internalMark(reply: string, userText: string): string | null {
  for (const re of INTERNAL_MARKS) {
    const m = re.exec(reply);
    if (m && !userText.includes(m[0])) return m[0];
  }
  return null;
}

const isCjk = (cp: number) => (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0x3040 && cp <= 0x30ff);
const isLatin = (cp: number) => (cp >= 0x41 && cp <= 0x5a) || (cp >= 0x61 && cp <= 0x7a);
const breaksRun = (cp: number) => (cp >= 0x3000 && cp <= 0x30ff) || (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0xff00 && cp <= 0xffef);

function mainlyChinese(text: string): boolean {
  let cjk = 0;
  let latin = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    if (isCjk(cp)) cjk++;
    else if (isLatin(cp)) latin++;
  }
  return (cjk > 0 || latin > 0) && cjk >= latin;
}

function longestLatinRun(text: string): number {
  let best = 0;
  let run = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    if (isLatin(cp)) best = Math.max(best, ++run);
    else if (breaksRun(cp)) run = 0;
  }
  return best;
}

export function checkVisibleText(reply: string, input: GateInput): GateResult {
  const fail = (reason: GateReason): GateResult => ({ ok: false, reason, chars: reply.length });
  const flat = collapse(reply);
  for (const text of input.promptCorpus) for (const f of promptFragments(text)) if (flat.includes(f)) return fail('verbatim_prompt');
  for (const id of input.identifiers) if (id && reply.includes(id) && !input.userText.includes(id)) return fail('internal_identifier');
  if (internalMark(reply, input.userText) !== null) return fail('internal_identifier');
  for (const prior of input.priorUserTurns) {
    const t = prior.trim();
    if ([...t].length >= ECHO_MIN && reply.includes(t)) return fail('echoes_history');
  }
  if (reply.length < MONOLOGUE_MIN) return { ok: true };
  if (MONOLOGUE.filter((p) => p.test(reply)).length >= 2) return fail('monologue');
  if (mainlyChinese(input.userText) && longestLatinRun(reply) >= LATIN_RUN_LIMIT) return fail('script_switch');
  return { ok: true };
}

const isRecord = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/** Property names of the schemas that look internal: 6+ characters with camelCase or "_". */
export function collectIdentifiers(schemas: readonly unknown[]): string[] {
  const names = new Set<string>();
  const walk = (schema: unknown) => {
    if (Array.isArray(schema)) return schema.forEach(walk);
    if (!isRecord(schema)) return;
    if (isRecord(schema.properties)) {
      for (const [key, sub] of Object.entries(schema.properties)) {
        if (key.length >= 6 && (/[a-z][A-Z]/.test(key) || key.includes('_'))) names.add(key);
        walk(sub);
      }
    }
    for (const k of ['items', 'anyOf', 'allOf', 'oneOf']) if (k in schema) walk(schema[k]);
  };
  schemas.forEach(walk);
  return [...names].sort();
}

export function gateSelfTest(arm: { promptCorpus: readonly string[]; identifiers: readonly string[] }): GateSelfTestReport {
  const armedCorpus = arm.promptCorpus.some((t) => t.trim() !== '');
  const armedIdents = arm.identifiers.length > 0;
  const input: GateInput = { userText: '你好', promptCorpus: arm.promptCorpus, identifiers: arm.identifiers, priorUserTurns: [] };
  const firstText = arm.promptCorpus.find((t) => t.trim() !== '');
  const corpusSample = firstText ? promptFragments(firstText)[0] : undefined;
  const corpusCheck = corpusSample !== undefined ? checkVisibleText(corpusSample, input) : null;
  const positiveCorpus = !!corpusCheck && !corpusCheck.ok && corpusCheck.reason === 'verbatim_prompt';
  const identCheck = armedIdents ? checkVisibleText(`我用 ${arm.identifiers[0]} 建好了`, input) : null;
  const positiveIdent = !!identCheck && !identCheck.ok && identCheck.reason === 'internal_identifier';
  const negative = checkVisibleText('好的,我记下了。', input).ok;
  return { armedCorpus, armedIdents, positiveCorpus, positiveIdent, negative, ok: armedCorpus && armedIdents && positiveCorpus && positiveIdent && negative };
}
