// Whether a typed line is chat or a to-do, and the to-do draft it makes. Shared by the chat composer,
// the to-do list's quick add and the mini bar.
import { dayjs } from '../../shell/dates';
import type { ItemDraft } from '../../planner/draft';
import { DEADLINE_AFTER_WORD, LEAD_IN, REPEAT_WORDS, parseClock, parseDay } from '../../planner/quickAdd';

/** A line that starts with a colon (ASCII or full-width) and any spaces is chat. */
export const TALK_PREFIX = /^[:：]\s*/;
export const QUESTION_PATTERN = /[吗呢?？]\s*$|什么|谁|怎么|怎样|如何|多少|哪|为什么|是否|有没有|能不能|行不行/;
export const TIME_ONLY_TEXT = '这条只有时间,没说要做什么';
/** A bare hour up to this counts as afternoon in a to-do line (3 点交周报 is 15:00, 7 点跑步 07:00). */
export const TODO_BARE_HOUR_PM_MAX = 6;
/** Due time of a to-do that names a day and no time. */
const DAY_ONLY_DUE_HOUR = 21;
/** Due hour of a to-do that names a day and a part of it but no clock time (明天上午交房租 is due at 10:00). */
export const PERIOD_DUE_HOUR: Record<string, number> = {
  凌晨: 6,
  早上: 8,
  上午: 10,
  中午: 12,
  下午: 15,
  傍晚: 18,
  晚上: 21,
  夜里: 22,
};

export type TodoDraft = ItemDraft & { kind: 'todo' };
export interface TodoParse {
  draft: TodoDraft;
  /** The line names a time (or a repeat) and nothing to do. */
  onlyTime: boolean;
}
export type InputKind = { kind: 'talk'; carry: string } | ({ kind: 'todo' } & TodoParse);

const REPEAT_ALL = new RegExp(REPEAT_WORDS.source, 'g');
const MARKS_AND_SPACES = /[\s,，。.、]/g;
// The range connector left standing after an end time was read: at the start or after a space, and
// followed by a space or the end.
const RANGE_CONNECTOR_LEFT = /(^|\s)(?:到|至|-|–|—|~|～)(?:\s|$)/;

export function isQuestion(text: string): boolean {
  return QUESTION_PATTERN.test(text);
}

export function classifyInput(text: string): InputKind {
  const t = text.trim();
  const talk = TALK_PREFIX.exec(t);
  if (talk) return { kind: 'talk', carry: t.slice(talk[0].length) };
  return { kind: 'todo', ...parseTodoInput(t) };
}

function cleanTodoTitle(rest: string, hadEnd: boolean, dated: boolean): string {
  let s = rest;
  if (hadEnd) s = s.replace(RANGE_CONNECTOR_LEFT, '$1');
  // 周五前交报告: the 前 belonged to the day, not to the task.
  if (dated) s = s.replace(DEADLINE_AFTER_WORD, '$1 ');
  return s
    .replace(/\s+/g, ' ')
    .replace(/^[的地\s,，。.、]+/, '')
    .replace(/[\s,，。.、]+$/, '');
}

export function parseTodoInput(text: string): TodoParse {
  const t = text.trim();
  const question = isQuestion(t);
  if (REPEAT_WORDS.test(t) || question) {
    // A repeat is no one-off due time and a question is no task: the line stays as typed.
    const bare = t.replace(REPEAT_ALL, ' ').replace(MARKS_AND_SPACES, '');
    return { draft: { kind: 'todo', title: t }, onlyTime: !question && bare === '' };
  }

  const body = t.replace(LEAD_IN, '');
  const day = parseDay(body);
  // 今晚 8 点 and 明早 7 点 name their part of the day: the bare-hour guess must not override it.
  const clock = parseClock(day.rest, {
    bareHourPmMax: TODO_BARE_HOUR_PM_MAX,
    period: day.explicit ? day.period : undefined,
  });
  const title = cleanTodoTitle(clock.rest, clock.end !== undefined, day.explicit || clock.time !== undefined);

  const base = (day.explicit ? day.day : dayjs().startOf('day')).second(0).millisecond(0);
  let dueAt: string | undefined;
  if (clock.time) dueAt = base.hour(clock.time.hour).minute(clock.time.minute).toISOString();
  else if (day.explicit) {
    const period = clock.period ?? day.period;
    dueAt = base.hour(period ? PERIOD_DUE_HOUR[period] : DAY_ONLY_DUE_HOUR).minute(0).toISOString();
  }

  const draft: TodoDraft = { kind: 'todo', title: title || t };
  if (dueAt) draft.dueAt = dueAt;
  return { draft, onlyTime: title === '' };
}
