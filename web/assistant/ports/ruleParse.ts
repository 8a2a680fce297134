// The rule parser's gate for the local fallback: only a short note-taking sentence with a clear time
// becomes a draft. Questions, long texts and anything the parser is unsure of are left alone, so the
// fallback never files a to-do the user did not ask for.
import { parseQuickAdd } from '../../planner/quickAdd';
import type { RuleParseAnswer } from './types';

export const RULE_PARSE_MAX = 60;
const QUESTION = /(?:[?？]|[吗呢吧么][。.!！]?)\s*$/;
const NOTE_VERB = /(?:帮我|给我)?(?:记一下|记下|记个|记录|安排|新建|加一个|加个|添加|提醒我|别忘|定个)/;

const squeeze = (s: string) => s.replace(/\s+/g, '');

export function ruleParse(input: string, parse: typeof parseQuickAdd = parseQuickAdd): RuleParseAnswer {
  const text = String(input ?? '').trim();
  if (Array.from(text).length > RULE_PARSE_MAX || QUESTION.test(text) || !NOTE_VERB.test(text)) return { draft: null };
  try {
    const draft = parse(text);
    if (!draft.title) return { draft: null };
    if (draft.ambiguous?.some((f) => f === 'startAt' || f === 'dueAt')) return { draft: null };
    if (squeeze(draft.title) === squeeze(text)) return { draft: null };
    return { draft };
  } catch (err) {
    return { draft: null, error: err instanceof Error ? err.message : String(err) };
  }
}
