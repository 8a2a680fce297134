// Grounding of tool arguments in the user's own words of this turn: a due time, a priority or a
// changed field the user did not say is not written. A small model readily fills in a deadline or
// "high priority" nobody asked for; these rules keep such guesses out of the user's planner.
import type { AgentPorts } from '../../ports/types';
import { reportToolFailure } from './failures';
import type { DisplayNote } from './results';
import { SERIES_WORDS } from '../../../planner/repeatWords';
import { parseClock, parseDay } from '../../../planner/quickAdd';
import { readMoment } from './timeChecks';
import { partsIn } from './zone';

const NUM = '[0-9一二三四五六七八九十两半]';
const CLOCK_OR_DATE = String.raw`\d{1,2}[:：]\d{2}|\d{4}-\d{2}-\d{2}|\d{1,2}\/\d{1,2}`;
const ENGLISH_DAYS = String.raw`\b(?:today|tomorrow|tonight)\b|\b(?:next|this)\s+[a-z]+`;
const ENGLISH_CLOCK = String.raw`\b\d{1,2}\s*(?:am|pm)\b`;

/** Time cues of a due time, in the order they are tried. */
export const DUE_CUES: readonly RegExp[] = [
  /今天|明天|后天|大后天|昨天|今晚|明早|明晚|今早|今夜|上午|下午|中午|晚上|早上|傍晚|凌晨|半夜|夜里/,
  /周[一二三四五六日天末]|星期[一二三四五六日天]|礼拜[一二三四五六日天]|周末|下周|这周|本周|上周|下下周|下个月|这个月|本月|月底|月初|月中|年底|年初|年中|今年|明年|季度/,
  /之前|以前|以内|之内|以后|之后|截止|到期|deadline|(?:due|by)\b/i,
  new RegExp(`${NUM}+\\s*(?:点|时|号|日|月|小时|分钟|分|天(?:后|内|之内|之后)|周(?:后|内)|个月|年)`),
  new RegExp(CLOCK_OR_DATE),
  new RegExp(`${ENGLISH_DAYS}|\\b(?:mon|tues?|wed(?:nes)?|thu(?:rs)?|fri|sat(?:ur)?|sun)(?:day)?\\b|${ENGLISH_CLOCK}`, 'i'),
];

/** Time cues of a changed start, end or due time. */
export const UPDATE_TIME_CUES: readonly RegExp[] = [
  /今天|明天|后天|大后天|今晚|明早|明晚|今早|上午|下午|中午|晚上|早上|傍晚|凌晨|半夜/,
  /周[一二三四五六日天末]|星期[一二三四五六日天]|礼拜[一二三四五六日天]|周末|下周|这周|本周|下个月|这个月|月底|月初/,
  new RegExp(CLOCK_OR_DATE),
  new RegExp(`${NUM}+\\s*(?:点|时|小时|分钟|分|天|周|个月|年)`),
  /挪|推迟|推后|往后|提前|改到|移到|调到|顺延|早一?点|晚一?点/,
  new RegExp(`${ENGLISH_DAYS}|${ENGLISH_CLOCK}`, 'i'),
];

export const PRIORITY_WORDS = ['优先级', '优先', '重要', '紧急', '要紧', '加急', '急事', '很急', '最急', '不急', '没那么急', 'priority', 'urgent', 'important'] as const;

export function hasCue(text: string, cues: readonly RegExp[] = DUE_CUES): boolean {
  const t = String(text ?? '').trim();
  return t !== '' && cues.some((re) => re.test(t));
}

/** The match of the first cue pattern (in order) that matches. */
export function cueWord(text: string): string {
  for (const re of DUE_CUES) {
    const m = re.exec(text);
    if (m) return m[0];
  }
  return '';
}

export function clauses(text: string): string[] {
  return String(text ?? '')
    .split(/[;；。、\n\r]/)
    .map((c) => c.trim())
    .filter(Boolean);
}

export type CueVerdict = { verdict: 'said' | 'unsaid' | 'ambiguous'; turn?: boolean; fragment: string; cueWord: string };

export function cueVerdict(text: string, title: string): CueVerdict {
  const whole = String(text ?? '').trim();
  const parts = clauses(whole);
  const cueClause = parts.find((c) => hasCue(c)) ?? (hasCue(whole) ? whole : '');
  const base = { fragment: Array.from(cueClause).slice(0, 40).join(''), cueWord: cueClause ? cueWord(cueClause) : '' };
  if (parts.length <= 1) return { verdict: hasCue(whole) ? 'said' : 'unsaid', ...base };
  const t = String(title ?? '').trim();
  const withTitle = parts.filter((c) => c.includes(t));
  if (withTitle.length === 1) return { verdict: hasCue(withTitle[0]) ? 'said' : 'unsaid', ...base };
  if (withTitle.length === 0) return hasCue(whole) ? { verdict: 'said', turn: true, ...base } : { verdict: 'unsaid', ...base };
  return { verdict: 'ambiguous', ...base };
}

export type DueVerdict =
  | { verdict: 'kept'; from?: 'said' | 'turn' | 'unverified' }
  | { verdict: 'unsaid' }
  | { verdict: 'ambiguous' | 'partial'; fragment: string; cueWord: string; attachedTo?: string };

const turnText = (ports: Pick<AgentPorts, 'turn'> | null | undefined): string => {
  try {
    return String(ports?.turn?.text() ?? '');
  } catch {
    return '';
  }
};

/**
 * Whether a to-do's due time was said in this turn. On an update the model may leave the title out;
 * the stored title then stands in, so the verdict is about the record actually changed.
 */
export function groundDue(ports: Pick<AgentPorts, 'turn'> | null | undefined, due: unknown, title: string | undefined, storedTitle?: string): DueVerdict {
  if (due === undefined || due === null || due === '') return { verdict: 'kept' };
  const text = turnText(ports);
  if (text.trim() === '') return { verdict: 'kept', from: 'unverified' };
  const name = title && title.trim() ? title : (storedTitle ?? '');
  const v = cueVerdict(text, name);
  if (v.verdict === 'said') return { verdict: 'kept', from: v.turn ? 'turn' : 'said' };
  if (v.verdict === 'unsaid') return hasCue(text) ? { verdict: 'partial', fragment: v.fragment, cueWord: v.cueWord } : { verdict: 'unsaid' };
  return { verdict: 'ambiguous', fragment: v.fragment, cueWord: v.cueWord };
}

/** Whether the due time may be written. */
export const dueKept = (v: DueVerdict): boolean => v.verdict === 'kept';

const quoted = (s: string | undefined) => `「${s && s.trim() ? s : '那个时间'}」`;

export function dueNotes(v: DueVerdict): DisplayNote[] {
  switch (v.verdict) {
    case 'unsaid':
      return [{ tone: 'info', text: '没说截止时间 —— 先不定,要定的话说一句' }];
    case 'ambiguous':
      return [{ tone: 'info', text: '你说了' + quoted(v.fragment) + ',但我没认出它是给哪几条 —— 先都没定' }];
    case 'partial': {
      const said = quoted(v.cueWord && v.cueWord.trim() ? v.cueWord : v.fragment);
      return [
        {
          tone: 'info',
          text: v.attachedTo
            ? `${said}我按到了「${v.attachedTo}」上;这一条没跟着定 —— 要一样的话说一声。`
            : `这句里的${said}我按给了另一条;这一条没跟着定 —— 要一样的话说一声。`,
        },
      ];
    }
    default:
      return [];
  }
}

export function dueModelNote(v: DueVerdict): string {
  switch (v.verdict) {
    case 'unsaid':
      return '(用户这一轮没有说时间,你给的 dueAt 没有采用;回话里不要提截止日期,也不要替他补一个)';
    case 'ambiguous':
      return '(用户这一轮说了时间,但我判不出是不是给这一条的,dueAt 没有采用;回话里说清这条没定截止,请他指一下是给哪条的)';
    case 'partial':
      return '(用户这一轮说了时间,但那句话对不上这一条,dueAt 没有采用;回话里说清这条没定截止,请他确认那个时间是不是也给它)';
    default:
      return '';
  }
}

/** Files a failure report for an ambiguous or partial due time (no user text beyond its length). */
export function reportDueDoubt(ports: Pick<AgentPorts, 'telemetry' | 'turn'> | null | undefined, v: DueVerdict, title: string): void {
  if (v.verdict !== 'ambiguous' && v.verdict !== 'partial') return;
  const err = new Error(`title=${title} saidLen=${turnText(ports).length}`);
  err.name = v.verdict === 'ambiguous' ? 'DUE_AMBIGUOUS' : 'DUE_PARTIAL';
  reportToolFailure(ports as Pick<AgentPorts, 'telemetry'>, v.verdict === 'ambiguous' ? 'item:dueAmbiguous' : 'item:duePartial', err);
}

export function groundPriority(ports: Pick<AgentPorts, 'turn'> | null | undefined, title: string | undefined): 'said' | 'unverified' {
  const text = turnText(ports).trim();
  if (!text) return 'unverified';
  const t = String(title ?? '').trim();
  const withTitle = clauses(text).filter((c) => c.includes(t));
  const scope = withTitle.length === 1 ? withTitle[0] : text;
  return PRIORITY_WORDS.some((w) => scope.includes(w)) ? 'said' : 'unverified';
}

interface FieldRule {
  /** `turn` is the user's words with the text being written elsewhere taken out (see `wordsFor`). */
  grounded(turn: string, value: unknown): boolean;
  /** Whether an empty stored value may be filled without the user saying so. */
  free: boolean;
  label: string;
  /** Changed only when the turn's words ask for it, also when the turn or the stored record is unknown. */
  askedOnly?: boolean;
  /** What the words are looked for in: outside the note and the title, or outside the note only (a value the user typed may sit in the title). */
  outside: 'note' | 'title' | 'both';
}

// A negation takes back what it negates, standing just before it ("不用每周提醒我" asks neither for
// a weekly series nor for a reminder) or closing its phrase after it ("提醒就不用了"). "不管", "不如"
// and the like are no negation of what follows.
const NEGATION = /不(?!管|论|止|仅|但|久|如)|别|没|无需|无须|甭|勿/;
const NEGATION_REACH = 4;
const NEGATION_AFTER = /^(?:的话|这个|我|你)?(?:就|也|都|还是|倒)?(?:不用|不要|不需要|不必|没必要|别|免|算|省)了?[了吧啦呀啊]*$/;
const PHRASE_BREAK = /[,，。;；:：!！?？、\n\r]/;
// "别忘了每周五交周报" asks for what follows: a don't-forget starts the phrase, it negates nothing.
const DONT_FORGET = /(?:千万|可|一定)?(?:别|不要|不能|不可以?|不许|没)忘(?:记|掉)?了?/g;
// A question that asks for the thing negates nothing either: 能不能, 可不可以, 是不是可以, 有没有办法
// (any A不A / A没A), and the suggestion 要不…吧.
const ASKING = /(\p{Script=Han})[不没]\1|要不(?![要用必需])/gu;

interface Occurrence {
  /** A negation of its own phrase takes it back. */
  negated: boolean;
  /** The rest of its phrase. */
  rest: string;
}

/** Each place the pattern occurs, with whether a negation of its own phrase takes it back. */
function occurrences(re: RegExp, text: string): Occurrence[] {
  const all = new RegExp(re.source, re.flags.includes('g') ? re.flags : re.flags + 'g');
  const plain = text.replace(DONT_FORGET, ',').replace(ASKING, ',');
  return Array.from(plain.matchAll(all), (m) => {
    const before = Array.from(plain.slice(0, m.index));
    const lead: string[] = [];
    for (let i = before.length - 1; i >= 0 && lead.length < NEGATION_REACH && !PHRASE_BREAK.test(before[i]); i--) lead.unshift(before[i]);
    const rest = plain.slice(m.index + m[0].length).split(PHRASE_BREAK)[0].replace(/\s+/g, '');
    return { negated: NEGATION.test(lead.join('')) || NEGATION_AFTER.test(rest), rest };
  });
}

/** Whether the pattern occurs somewhere that no negation of its own phrase takes back. */
const saidPlainly = (re: RegExp, text: string): boolean => occurrences(re, text).some((o) => !o.negated);

const matches = (re: RegExp) => (turn: string) => re.test(turn);
const plainly = (re: RegExp) => (turn: string) => saidPlainly(re, turn);
const timeCue = (turn: string) => UPDATE_TIME_CUES.some((re) => re.test(turn));
const contains = (turn: string, v: unknown) => String(v ?? '').trim() !== '' && turn.includes(String(v).trim());
const PRIORITY_ANY_CASE = new RegExp(PRIORITY_WORDS.join('|'), 'i');
const LEAD_WORDS = /提醒|闹钟|响|叫我|喊我|remind|alert/;
const LEAD_AHEAD = new RegExp(`提前\\s*${NUM}+\\s*(?:分钟|分|小时|天)(?:提醒|响|叫)?`);
// How a series or an all-day event is asked for: a model that adds these on its own turns a one-off
// into a weekly meeting, or a timed one into a whole day.
// Asking for no repeat says its negation out loud.
const NO_REPEAT = /(?:不|别|不要|不用|无需)再?重复|取消重复|一次性|只(?:这|办|开)?一次|就这一次/;
const ALL_DAY_WORDS = /全天|整天/;
// A day named without a time of day asks for the whole day: "下周三是妈妈的生日" is a birthday, not an
// event at midnight. Days and clock times are read as the quick-add parser reads them.
const MORE_DAYS = /周末|月底|月初|\d{4}-\d{1,2}-\d{1,2}|\d{1,2}\/\d{1,2}|国庆|春节|元旦|中秋|端午|除夕|清明|七夕|圣诞|\b(?:today|tomorrow)\b/i;
const MORE_TIMES = new RegExp(`今早|今夜|半夜|早晨|清晨|午后|晚间|${NUM}+\\s*个?(?:小时|钟头|分钟)(?:后|以后|之后)|${ENGLISH_CLOCK}|\\btonight\\b`, 'i');
// 买一点水果 names no one o'clock.
const A_LITTLE = /(?<![0-9零一二三四五六七八九十两])一点(?![钟半整0-9零一二三四五六七八九十])/g;
const MIDNIGHT_WORDS = /零点|〇点|(?<!\d)0点|午夜|半夜|凌晨|十二点|12点|二十四点|24点|(?<!\d)0?0[:：]00|24[:：]00|midnight/i;

/** Whether the words name a time of day: a clock time, a part of the day, or a time from now. */
function namesTimeOfDay(text: string): boolean {
  const t = String(text ?? '').replace(A_LITTLE, ' ');
  const day = parseDay(t);
  const clock = parseClock(t);
  return !!clock.time || !!clock.period || (day.explicit && !!day.period) || MORE_TIMES.test(t);
}

/** Whether the words name a day and no time of day. */
export function namesDayOnly(text: string): boolean {
  const t = String(text ?? '');
  return (parseDay(t).explicit || MORE_DAYS.test(t)) && !namesTimeOfDay(t);
}

/**
 * Whether an event whose whole day was refused would stand at midnight while the words do not say
 * midnight: a birthday would ring at 23:45 the night before. Such an event is not written.
 */
export function midnightNobodySaid(turn: string | undefined, startAt: unknown, zone: string, values: { title?: unknown; note?: unknown } = {}): boolean {
  const ms = readMoment(startAt);
  if (ms === null) return false;
  const p = partsIn(ms, zone, 'item.wholeDay');
  return p.hour === 0 && p.minute === 0 && !MIDNIGHT_WORDS.test(wordsFor('allDay', String(turn ?? ''), values));
}

const NOTE_WORDS = /备注|记下|记一下|记录|写进去|附上|note|memo|摘要|要点|总结/i;
const NEW_NOTE_WORDS = /备注|写进去|附上|note|memo|摘要|要点|总结/i;
const typedNote = (t: string, v: unknown) => Array.from(String(v ?? '').trim()).length >= 2 && contains(t, v);
// A series is stopped by its own words (一次性, 只这一次) or by a repeat word taken back (别每周了,
// 不用每周上了, 不要重复了); "不用每周提醒我" takes back the reminders, not the series.
const stopsSeries = (t: string) =>
  NO_REPEAT.test(t) || occurrences(SERIES_WORDS, t).some((o) => o.negated && !LEAD_WORDS.test(o.rest));
const repeatAsked = (t: string, v: unknown) => saidPlainly(SERIES_WORDS, t) || (v === 'none' && stopsSeries(t));

export const FIELD_RULES: Readonly<Record<string, FieldRule>> = {
  title: { grounded: contains, free: true, label: '标题', outside: 'note' },
  // A note is asked for by its words, or is what the user typed himself.
  note: { grounded: (t, v) => saidPlainly(NOTE_WORDS, t) || typedNote(t, v), free: true, label: '备注', outside: 'title' },
  location: { grounded: contains, free: true, label: '地点', outside: 'note' },
  startAt: { grounded: timeCue, free: true, label: '开始时间', outside: 'both' },
  endAt: { grounded: timeCue, free: true, label: '结束时间', outside: 'both' },
  dueAt: { grounded: timeCue, free: true, label: '截止时间', outside: 'both' },
  priority: { grounded: matches(PRIORITY_ANY_CASE), free: true, label: '优先级', outside: 'both' },
  remindBeforeMin: { grounded: (t) => saidPlainly(LEAD_WORDS, t) || saidPlainly(LEAD_AHEAD, t), free: false, label: '提醒', outside: 'both' },
  goalId: { grounded: plainly(/目标|挂到|挂上|归到/), free: false, label: '目标', outside: 'both' },
  url: { grounded: plainly(/链接|会议|zoom|meet|腾讯|线上开会|网址|http/i), free: true, label: '链接', outside: 'both' },
  repeat: { grounded: repeatAsked, free: false, label: '重复', askedOnly: true, outside: 'both' },
  repeatCustom: { grounded: (t) => saidPlainly(SERIES_WORDS, t), free: false, label: '重复', askedOnly: true, outside: 'both' },
  allDay: { grounded: plainly(ALL_DAY_WORDS), free: false, label: '全天', askedOnly: true, outside: 'both' },
};

export const FIELD_LABELS: Readonly<Record<string, string>> = Object.fromEntries(Object.entries(FIELD_RULES).map(([k, r]) => [k, r.label]));

// What follows "备注:" / "备注写上:" up to the end of the sentence is the note's text, not a request.
const NOTE_CONTENT = /((?:备注|注明|note|memo)[^:：\n。;；]{0,6}[:：])[^\n。;；]*/gi;

/**
 * The user's words a field's rule reads: without the text that is being written into the note (the
 * patch's note, and what follows "备注:" in the words) and into the title. "周会的备注写上:每天都要带电脑"
 * asks for a note, not for a daily series.
 */
export function wordsFor(field: string, turn: string, values: { title?: unknown; note?: unknown }): string {
  const outside = FIELD_RULES[field]?.outside ?? 'both';
  let text = String(turn ?? '');
  const drop = (v: unknown) => {
    const t = typeof v === 'string' ? v.trim() : '';
    if (t) text = text.split(t).join(' ');
  };
  if (outside !== 'title') {
    drop(values.note);
    text = text.replace(NOTE_CONTENT, '$1 ');
  }
  if (outside !== 'note') drop(values.title);
  return text;
}

const isEmpty = (v: unknown) => v === undefined || v === null || (typeof v === 'string' && v.trim() === '');
const TIME_FIELDS = new Set(['startAt', 'endAt', 'dueAt']);

function same(field: string, a: unknown, b: unknown): boolean {
  if (TIME_FIELDS.has(field)) {
    const x = readMoment(a);
    const y = readMoment(b);
    if (x !== null && y !== null) return x === y;
  }
  if (typeof a === 'string' && typeof b === 'string') return a.trim() === b.trim();
  return JSON.stringify(a) === JSON.stringify(b);
}

/** The sorted names of patch fields the user's words of this turn do not support. */
export function ungroundedFields(turn: string | undefined, patch: Record<string, unknown>, stored: Record<string, unknown> | null | undefined): string[] {
  const text = String(turn ?? '');
  const known = text.trim() !== '' && !!stored;
  const values = { title: patch?.title, note: patch?.note };
  const out: string[] = [];
  for (const [field, value] of Object.entries(patch ?? {})) {
    const rule = FIELD_RULES[field];
    if (!rule || isEmpty(value) || (!known && !rule.askedOnly)) continue;
    if (stored && same(field, value, stored[field])) continue;
    if (stored && isEmpty(stored[field]) && rule.free) continue;
    if (!rule.grounded(wordsFor(field, text, values), value)) out.push(field);
  }
  return out.sort();
}

// On a new record "记一下 / 记下" asks for the record itself, so only the words that name a note count;
// and a day named without a time of day asks for the whole day.
const CREATE_RULES: Partial<Record<string, (words: string, value: unknown) => boolean>> = {
  note: (t, v) => saidPlainly(NEW_NOTE_WORDS, t) || typedNote(t, v),
  allDay: (t) => saidPlainly(ALL_DAY_WORDS, t) || namesDayOnly(t),
};

/** The fields a new record may carry only when the user's words ask for them: nothing is stored to fall back on. */
export const CREATE_GROUNDED_FIELDS = ['allDay', 'goalId', 'location', 'note', 'remindBeforeMin', 'repeat', 'repeatCustom'] as const;

/**
 * The sorted names of a new record's fields that the user's words of this turn do not support. A
 * repeat of "none" and an all-day of false are what a record has anyway and are never named.
 */
export function ungroundedOnCreate(turn: string | undefined, draft: Record<string, unknown>): string[] {
  const text = String(turn ?? '');
  const values = { title: draft?.title, note: draft?.note };
  const out: string[] = [];
  for (const field of CREATE_GROUNDED_FIELDS) {
    const value = draft?.[field];
    const rule = FIELD_RULES[field];
    if (isEmpty(value) || (field === 'repeat' && value === 'none') || (field === 'allDay' && value !== true)) continue;
    if (text.trim() === '' && !rule.askedOnly) continue;
    const words = wordsFor(field, text, values);
    const grounded = CREATE_RULES[field]?.(words, value) ?? rule.grounded(words, value);
    if (!grounded) out.push(field);
  }
  return out.sort();
}
