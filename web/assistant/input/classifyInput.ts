// Whether a typed line is chat or a to-do, and the to-do draft it makes. Shared by the chat composer,
// the to-do list's quick add and the mini bar.
import { dayjs } from '../../shell/dates';
import type { ItemDraft } from '../../planner/draft';
import {
  DEADLINE_AFTER_WORD,
  LEAD_IN,
  PERIOD_HOUR,
  REPEAT_WORDS,
  dayAt,
  firstOccurrence,
  namesUnknownDay,
  parseClock,
  parseDay,
  parseRepeat,
  repeatNamesDay,
  trimTitle,
  unheldRepeat,
} from '../../planner/quickAdd';
import type { RepeatKind } from '../../planner/schedule';

/** A line that starts with a colon (ASCII or full-width) and any spaces is chat. */
export const TALK_PREFIX = /^[:：]\s*/;
// A line asks when it ends as a question does, or when it opens with one about the schedule (明天有什么
// 安排, 下午几点开会, 什么时候交周报). A question word further on is part of the task: 明天问老王怎么报销,
// 周五前确认预算多少 and 明天下午3点去哪家店买菜 are things to do on those days.
const Q_NUM = '[0-9一二三四五六七八九十两]{1,3}';
const Q_WHEN = [
  '大后天|后天|今天|今晚|明天|明早|明晚|昨天',
  '(?:这|本|下+)个?(?:周|星期|礼拜)[一二三四五六日天末]?',
  '(?:周|星期|礼拜)[一二三四五六日天末]',
  '(?:这|本|下+)个?月',
  `${Q_NUM}\\s*月\\s*${Q_NUM}\\s*[日号]`,
  `${Q_NUM}\\s*号`,
  '凌晨|早上|上午|中午|下午|傍晚|晚上|夜里',
  `${Q_NUM}\\s*[点:：.](?:\\s*(?:半|一刻)|[0-9]{1,2}分?)?`,
  '你好|您好|请问|那么|那',
].join('|');
const Q_WHO = '(?:我们|我|咱们|咱|你们|你)';
const Q_TOPIC = '(?:的?(?:安排|日程|计划|待办|会议|会|事情|事|任务|课))';
const Q_ADVERB = '(?:还|都|又|要|得|该|需要|会|一共|总共|大概)';
const Q_WORD = [
  '有(?:什么|啥|没有|哪些|多少|几)',
  '(?:是|做|干|忙|安排了?)(?:什么|啥)',
  '什么|几|哪|(?:周|星期|礼拜)几',
  '怎么|怎样|如何|为什么|是否|是不是|谁|多少|能不能|行不行|可不可以|要不要',
].join('|');
// The words before the question, each taken whole (a lookahead and its back-reference make the piece
// atomic): with pieces that could share their spaces the pattern would backtrack exponentially on a
// long line, and it runs on every key press.
const Q_LEAD = `(?:(?=((?:${Q_WHEN}|${Q_WHO})[\\s,，]*))\\1)*`;
const Q_OPENING = `^${Q_LEAD}${Q_TOPIC}?${Q_ADVERB}?(?:${Q_WORD})`;
export const QUESTION_PATTERN = new RegExp(`[吗呢?？]\\s*$|${Q_OPENING}`);
export const TIME_ONLY_TEXT = '这条只有时间,没说要做什么';
/** A bare hour up to this counts as afternoon in a to-do line (3 点交周报 is 15:00, 7 点跑步 07:00). */
export const TODO_BARE_HOUR_PM_MAX = 6;
/** Due time of a to-do that names a day and no time. */
const DAY_ONLY_DUE_HOUR = 21;
export type TodoDraft = ItemDraft & { kind: 'todo' };
export interface TodoParse {
  draft: TodoDraft;
  /** The line names a time (or a repeat) and nothing to do. */
  onlyTime: boolean;
  /** The repeat the line asked for, which a to-do does not keep (the caller may offer an event). */
  repeat?: RepeatKind;
}
export type InputKind = { kind: 'talk'; carry: string } | ({ kind: 'todo' } & TodoParse);

const REPEAT_ALL = new RegExp(REPEAT_WORDS.source, 'g');
const MARKS_AND_SPACES = /[\s,，。.、]/g;
// The range connector left standing after an end time was read: at the start or after a space, and
// followed by a space or the end.
const RANGE_CONNECTOR_LEFT = /(^|\s)(?:到|至|-|–|—|~|～)(?:\s|$)/;

/** A line that names a repeat, held by the records or not: a to-do has none, so it stays as typed. */
export function isRepeatLine(text: string): boolean {
  return REPEAT_WORDS.test(text) || unheldRepeat(text) !== null;
}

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
  return trimTitle(s.replace(/\s+/g, ' '));
}

export function parseTodoInput(text: string): TodoParse {
  const t = text.trim();
  const question = isQuestion(t);
  const body = t.replace(LEAD_IN, '');
  const rep = question || unheldRepeat(body) ? null : parseRepeat(body);
  const repeats = rep !== null && rep.repeat !== 'none';
  const day = parseDay(repeats ? rep.rest : body);
  // 今晚 8 点 and 明早 7 点 name their part of the day: the bare-hour guess must not override it.
  const clock = parseClock(day.rest, {
    bareHourPmMax: TODO_BARE_HOUR_PM_MAX,
    period: day.explicit ? day.period : undefined,
  });
  // A to-do does not repeat. A repeat that names its first day or time (每个月1号, 每周三晚上8点) gives the
  // to-do that first occurrence; one that names neither (每天跑步), or one the records cannot hold, and a
  // question (which is no task) leave the line as typed.
  const firstNamed = repeats && (day.explicit || clock.time !== undefined || repeatNamesDay(rep));
  if (question || (isRepeatLine(t) && !firstNamed)) {
    const bare = t.replace(REPEAT_ALL, ' ').replace(MARKS_AND_SPACES, '');
    const parse: TodoParse = { draft: { kind: 'todo', title: t }, onlyTime: !question && bare === '' };
    if (repeats) parse.repeat = rep.repeat;
    return parse;
  }
  // A day word the parser cannot read (中秋, 下周) dates nothing: the to-do stays without a due time.
  if (!day.explicit && namesUnknownDay(body, clock)) {
    const title = cleanTodoTitle(body, false, false);
    return { draft: { kind: 'todo', title: title || t }, onlyTime: false };
  }
  const title = cleanTodoTitle(clock.rest, clock.end !== undefined, day.explicit || repeats || clock.time !== undefined);

  // Only a day word (or a repeat's first day) gives the period its hour (上午交房租 alone has no due time).
  const period = day.explicit || repeats ? (clock.period ?? (day.explicit ? day.period : undefined)) : undefined;
  const named = clock.time?.hour ?? (period ? PERIOD_HOUR[period] : undefined);
  const minute = clock.time?.minute ?? 0;
  const hour = named ?? (day.explicit || repeats ? DAY_ONLY_DUE_HOUR : undefined);
  let dueAt: string | undefined;
  if (!day.explicit && repeats) dueAt = firstOccurrence(rep, hour!, minute).toISOString();
  else if (hour !== undefined) {
    const base = (day.explicit ? dayAt(day, named, minute) : dayjs().startOf('day')).second(0).millisecond(0);
    dueAt = base.hour(hour).minute(minute).toISOString();
  }

  const draft: TodoDraft = { kind: 'todo', title: title || t };
  if (dueAt) draft.dueAt = dueAt;
  const parse: TodoParse = { draft, onlyTime: title === '' };
  if (repeats) parse.repeat = rep.repeat;
  return parse;
}
