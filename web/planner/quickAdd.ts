// The quick-add parser: one short Chinese phrase becomes an event or to-do draft,
// without any model. Its steps also report spans ([start, end) positions in the
// text each step was given) for highlighting; each step's rest is its input with
// the recognised words replaced by one space each.
import type { Dayjs } from 'dayjs';
import { dayjs } from '../shell/dates';
import type { ItemDraft } from './draft';
import { numberSense, standsAlone } from './numberSense';
import { EVERY_NUM, EVERY_OTHER_DAY, MAY_REPEAT, REPEAT_WORDS, WD, WEEKDAY_RANGE, plainRepeatWord } from './repeatWords';
import { localeWeekStart, type RepeatCustom, type RepeatKind } from './schedule';

export { REPEAT_WORDS };

export type Span = [number, number];

const NUMERAL: Record<string, number> = {
  一: 1, 二: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9, 十: 10, 两: 2,
};

export const WEEKDAY_NUMERAL: Record<string, number> = {
  一: 1, 二: 2, 三: 3, 四: 4, 五: 5, 六: 6, 日: 0, 天: 0,
};

export function chineseNumeral(text: string): number {
  if (/^[0-9]+$/.test(text)) return parseInt(text, 10);
  if (text.length === 1) return NUMERAL[text] ?? NaN;
  const m = /^([一二三四五六七八九])?十([一二三四五六七八九])?$/.exec(text);
  if (!m) return NaN;
  return (m[1] ? NUMERAL[m[1]] : 1) * 10 + (m[2] ? NUMERAL[m[2]] : 0);
}

// Word lists. None is global, so `.test` is safe for callers; the parser keeps global copies.
// The request words of a new record (加个, 新建) go too: 加个明天下午三点的会 is 会, not 加个 的会.
export const LEAD_IN = /^(?:帮我|给我)?(?:记一下|记一个|记个|提醒我一?下?|别忘了?|记得|加一?个(?!班)|添加|新建一?个?|建一?个|安排(?:一?个|一下)?)\s*/;
// 下午茶 is a snack, not the afternoon.
export const PERIOD_WORDS = /凌晨|早上|上午|中午|下午(?!茶)|傍晚|晚上|夜里/;
/**
 * The hour a period word stands for when no clock time comes with it (明天下午开会 at 15:00,
 * 明天上午交房租 at 10:00): the one table every quick-add input reads.
 */
export const PERIOD_HOUR: Record<string, number> = {
  凌晨: 6,
  早上: 8,
  上午: 10,
  中午: 12,
  下午: 15,
  傍晚: 18,
  晚上: 21,
  夜里: 22,
};
// 隔天 is the next day (隔天再去); as every other day (隔天吃一次药) it is a repeat, read before this.
export const RELATIVE_DAYS = /今天|今晚|明天|明早|明晚|后天|大后天|隔天/;
export const EVENING_WORDS = /今晚|明晚|晚上|睡前/;
// "前" is not here: only the deadline cue right after a day or time goes (see cleanTitle).
export const FILLER_WORDS = /帮我记一下|帮我记|记一下|记个|提醒我|安排一?下?|别忘了?|记得|待办[:：]?/;
export const TODO_CUES = /记得|别忘|待办|要做|回复|买|交|提交|报销/;
export const DEADLINE_CUE = /之?前/;
const RANGE_CONNECTOR = /到|至|-|–|—|~|～/;
// Day words that also name a part of the day: a bare hour after 明早 is never
// read as afternoon, one after 今晚 always as evening.
const DAY_WORD_PERIOD: Record<string, string> = { 明早: '早上', 今晚: '晚上', 明晚: '晚上' };

const REPEAT_WORDS_ALL = new RegExp(REPEAT_WORDS.source, 'g');
const FILLER_WORDS_ALL = new RegExp(FILLER_WORDS.source, 'g');

/** The spans by start: a copy only where there is more than one to order. */
const byStart = (spans: Span[]) => (spans.length < 2 ? spans : [...spans].sort((a, b) => a[0] - b[0]));

function replaceSpans(text: string, spans: Span[]): string {
  let out = '';
  let at = 0;
  for (const [s, e] of byStart(spans)) {
    if (s < at) continue;
    out += text.slice(at, s) + ' ';
    at = e;
  }
  return out + text.slice(at);
}

/** Joins spans that touch, overlap or are separated only by white space in the text. */
export function mergeSpans(text: string, spans: Span[]): Span[] {
  const out: Span[] = [];
  for (const [s, e] of byStart(spans)) {
    const prev = out[out.length - 1];
    if (prev && (s <= prev[1] || /^\s*$/.test(text.slice(prev[1], s)))) prev[1] = Math.max(prev[1], e);
    else out.push([s, e]);
  }
  return out;
}

// ---------------------------------------------------------------- repeat

export interface RepeatResult {
  repeat: RepeatKind;
  rest: string;
  spans: Span[];
  /** Weekdays named right after 每周 (0 = Sunday), sorted; only for weekly repeats. */
  weekdays?: number[];
  /** Set when more than one weekday was named: a custom weekly rule. */
  repeatCustom?: RepeatCustom;
}

/** The weekdays of a run after 每周: listed (一三五) or a range (一到五, 一到周日); 末 is the weekend. */
const WEEKDAY_RANGE_WHOLE = new RegExp(`^${WEEKDAY_RANGE}$`);
function namedWeekdays(run: string): number[] {
  if (run === '末') return [6, 0];
  const chars = [...run].filter((ch) => ch in WEEKDAY_NUMERAL);
  if (!WEEKDAY_RANGE_WHOLE.test(run)) return chars.map((ch) => WEEKDAY_NUMERAL[ch]);
  // In a range Sunday closes the week: 一到日 is Monday to Sunday.
  const from = WEEKDAY_NUMERAL[chars[0]];
  let to = WEEKDAY_NUMERAL[chars[1]] || 7;
  if (to < from) to += 7;
  const days: number[] = [];
  for (let d = from; d <= to; d++) days.push(d % 7);
  return days;
}

/** One repeat word as the records can hold it; null when its interval is out of their range. */
type RepeatWord =
  | { unit: 'day' | 'weekdays' }
  | { unit: 'week'; every: number; weekdays: number[] }
  | { unit: 'month'; every: number; lastDay: boolean };

const WEEK_WORD = new RegExp(`^(?:每(?:(${EVERY_NUM})个?|个|(隔一)个?)?|(隔))(?:周|星期|礼拜)的?(.*)$`);
const MONTH_WORD = new RegExp(`^每(?:(${EVERY_NUM})个?|个|(隔一)个)?月(的?(?:最后一天|月底))?$`);
/** The records count intervals from 1 to 52. */
const everyOf = (n: number) => (n >= 1 && n <= 52 ? n : null);

function readRepeatWord(said: string): RepeatWord | null {
  const word = plainRepeatWord(said);
  if (/工作日/.test(word)) return { unit: 'weekdays' };
  if (/^(?:每一?天|每日)$/.test(word)) return { unit: 'day' };
  if (/季度/.test(word)) return { unit: 'month', every: 3, lastDay: false };
  if (word === '每半年') return { unit: 'month', every: 6, lastDay: false };
  if (/年$/.test(word)) return { unit: 'month', every: 12, lastDay: false };
  const week = WEEK_WORD.exec(word);
  if (week) {
    const every = everyOf(week[2] || week[3] ? 2 : week[1] ? chineseNumeral(week[1]) : 1);
    return every ? { unit: 'week', every, weekdays: week[4] ? namedWeekdays(week[4]) : [] } : null;
  }
  const month = MONTH_WORD.exec(word);
  if (month) {
    const every = everyOf(month[2] ? 2 : month[1] ? chineseNumeral(month[1]) : 1);
    return every ? { unit: 'month', every, lastDay: !!month[3] } : null;
  }
  return null;
}

const UNIT_ORDER = ['day', 'weekdays', 'week', 'month'] as const;

export function parseRepeat(text: string): RepeatResult {
  const none: RepeatResult = { repeat: 'none', rest: text, spans: [] };
  if (!MAY_REPEAT.test(text)) return none;
  const spans: Span[] = [];
  const words: RepeatWord[] = [];
  REPEAT_WORDS_ALL.lastIndex = 0;
  for (let m = REPEAT_WORDS_ALL.exec(text); m; m = REPEAT_WORDS_ALL.exec(text)) {
    const word = readRepeatWord(m[0]);
    if (!word) continue;
    spans.push([m.index, m.index + m[0].length]);
    words.push(word);
  }
  // Of several repeat words the finest unit rules (每天 over 每周), as the first of its unit.
  const unit = UNIT_ORDER.find((u) => words.some((w) => w.unit === u));
  if (!unit) return none;
  const result: RepeatResult = { repeat: 'none', rest: replaceSpans(text, spans), spans };
  const first = words.find((w) => w.unit === unit)!;
  if (first.unit === 'day') result.repeat = 'daily';
  else if (first.unit === 'weekdays') result.repeat = 'weekdays';
  else if (first.unit === 'week') {
    const named = new Set<number>();
    for (const w of words) if (w.unit === 'week') for (const wd of w.weekdays) named.add(wd);
    const weekdays = [...named].sort((a, b) => a - b);
    if (weekdays.length) result.weekdays = weekdays;
    result.repeat = 'weekly';
    if (first.every > 1) {
      result.repeat = 'custom';
      result.repeatCustom = { unit: 'week', every: first.every, weekdays, until: { kind: 'forever' } };
    } else if (weekdays.join() === '1,2,3,4,5') result.repeat = 'weekdays';
    else if (weekdays.length === 7) result.repeat = 'daily';
    else if (weekdays.length > 1) {
      result.repeat = 'custom';
      result.repeatCustom = { unit: 'week', every: 1, weekdays, until: { kind: 'forever' } };
    }
  } else if (first.unit === 'month') {
    result.repeat = 'monthly';
    if (first.every > 1 || first.lastDay) {
      result.repeat = 'custom';
      result.repeatCustom = { unit: 'month', every: first.every, weekdays: [], until: { kind: 'forever' } };
      if (first.lastDay) result.repeatCustom.monthDay = -1;
    }
  }
  return result;
}

// Repeats the records cannot hold: the n-th or last weekday of a month, every few days or hours, or
// an interval past what they count. Such a phrase stays in the title and makes no repeat.
const NTH = '(?:最后一个?|倒数第[一二三1-3]个?|第[一二三四五1-5]个?)';
const MONTH_NTH_WEEKDAY = new RegExp(`每个?月的?(${NTH})(?:周|星期|礼拜)(${WD})`);
const UNHELD_REPEAT = new RegExp(
  [
    MONTH_NTH_WEEKDAY.source,
    `每年的?(?:[0-9一二三四五六七八九十]{1,2}月的?)?${NTH}(?:周|星期|礼拜)${WD}`,
    `每隔?(?:${EVERY_NUM})个?(?:天|日)`,
    EVERY_OTHER_DAY,
    `每隔?(?:${EVERY_NUM}|半)?个?(?:小时|钟头|分钟)`,
    `每隔(?:${EVERY_NUM})个?(?:周|星期|礼拜|月)`,
    `每(?:${EVERY_NUM})个?(?:周|星期|礼拜|月)`,
  ].join('|'),
  'g',
);

export interface UnheldRepeat {
  phrase: string;
  index: number;
  /** For the n-th or last weekday of a month: its next such day on or after today (local midnight). */
  first?: Date;
}

/** The weekday's n-th date of that month (n = -1 the last), or null when the month has none. */
function nthWeekdayOf(y: number, m: number, n: number, weekday: number): Date | null {
  if (n === -1) {
    const last = new Date(y, m + 1, 0);
    return midnight(y, m, last.getDate() - ((last.getDay() - weekday + 7) % 7));
  }
  const firstDay = new Date(y, m, 1).getDay();
  const date = 1 + ((weekday - firstDay + 7) % 7) + (n - 1) * 7;
  return date <= new Date(y, m + 1, 0).getDate() ? midnight(y, m, date) : null;
}

function nthOf(word: string): number {
  if (word.startsWith('最后')) return -1;
  const digit = word.replace(/^倒数第|^第|个$/g, '');
  const n = chineseNumeral(digit);
  return word.startsWith('倒数') ? -n : n;
}

/** The first repeat phrase of the text the records cannot hold, or null. */
export function unheldRepeat(text: string): UnheldRepeat | null {
  if (!MAY_REPEAT.test(text)) return null;
  UNHELD_REPEAT.lastIndex = 0;
  for (let m = UNHELD_REPEAT.exec(text); m; m = UNHELD_REPEAT.exec(text)) {
    const word = m[0];
    // 每一天 is every day, 每两周 every two weeks: those the records hold.
    if (/^每(?:一|1)个?(?:天|日)$/.test(word)) continue;
    if (/(?:周|星期|礼拜|月)$/.test(word) && readRepeatWord(word)) continue;
    const found: UnheldRepeat = { phrase: word, index: m.index };
    const nth = MONTH_NTH_WEEKDAY.exec(word);
    if (nth) found.first = firstNthWeekday(nthOf(nth[1]), WEEKDAY_NUMERAL[nth[2]]) ?? undefined;
    return found;
  }
  return null;
}

/** The next n-th weekday of a month (n = -1 the last, -2 the one before) from today. */
function firstNthWeekday(n: number, weekday: number): Date | null {
  const now = new Date();
  const today = midnight(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  for (let k = 0; k < 14; k++) {
    const y = now.getFullYear();
    const m = now.getMonth() + k;
    let day: Date | null;
    if (n < -1) {
      const last = nthWeekdayOf(y, m, -1, weekday)!;
      day = midnight(last.getFullYear(), last.getMonth(), last.getDate() + (n + 1) * 7);
    } else day = nthWeekdayOf(y, m, n, weekday);
    if (day && day.getTime() >= today) return day;
  }
  return null;
}

// ---------------------------------------------------------------- clock

export interface ClockTime {
  hour: number;
  minute: number;
  explicit: true;
}

export interface ClockOptions {
  bareHourPmMax?: number;
  /** Period to assume when the text names none (a morning or evening day word). */
  period?: string;
}

export interface ClockResult {
  time?: ClockTime;
  end?: ClockTime;
  /** The period word the text names (上午, 晚上, …), if any. */
  period?: string;
  assumedPm: boolean;
  /** The time was read from H.MM that could be something else (明天9.30): it should be confirmed. */
  guessed?: true;
  /** The time counts from now (十分钟后): its minute may run past 59, and it is on today. */
  fromNow?: true;
  rest: string;
  spans: Span[];
}

interface ClockMatch {
  start: number;
  end: number;
  hour: number;
  minute: number;
  /** Written H.MM: a clock time only where nothing reads it otherwise. */
  dot: boolean;
}

const HOUR_SEP = /([0-9一二三四五六七八九十两]{1,3})\s*[点:：.]/y;
const CN_DIGITS = '一二三四五六七八九十';
const isAsciiDigit = (c: string) => c >= '0' && c <= '9';
const CN_DIGIT_SET = new Set('一二三四五六七八九十两');
const isCnDigit = (c: string) => CN_DIGIT_SET.has(c);

// The characters that `\s` matches, without a pattern per character.
const isSpace = (c: string | undefined) => c !== undefined && c.trim() === '';

/** The minute part at `at`: its value and length, or null when there is none. */
function readMinute(text: string, at: number): { value: number; length: number } | null {
  let i = at;
  while (i < text.length && isSpace(text[i])) i++;
  const ws = i - at;
  const c = text[i];
  if (c === undefined) return null;
  if (c === '半') return { value: 30, length: ws + 1 };
  if (c === '一' && text[i + 1] === '刻') return { value: 15, length: ws + 2 };
  if (c === '三' && text[i + 1] === '刻') return { value: 45, length: ws + 2 };
  if (isAsciiDigit(c)) {
    const two = isAsciiDigit(text[i + 1] ?? '');
    const n = two ? 2 : 1;
    const withFen = text[i + n] === '分';
    return { value: parseInt(text.slice(i, i + n), 10), length: ws + n + (withFen ? 1 : 0) };
  }
  // 零五 (three o'five) reads its digit.
  if (c === '零') {
    const d = text[i + 1];
    if (d !== undefined && d !== '十' && CN_DIGITS.includes(d)) {
      return { value: NUMERAL[d], length: ws + 2 + (text[i + 2] === '分' ? 1 : 0) };
    }
    return null;
  }
  if (!CN_DIGITS.includes(c)) return null;
  // Chinese minutes: the longest valid numeral (二十, 四十五). A lone digit without
  // 分 is no minute: in 3点一起吃饭 the 一 starts the next word.
  let run = 1;
  while (run < 3 && i + run < text.length && CN_DIGITS.includes(text[i + run])) run++;
  for (let len = run; len >= 1; len--) {
    const part = text.slice(i, i + len);
    const value = chineseNumeral(part);
    if (Number.isNaN(value)) continue;
    const withFen = text[i + len] === '分';
    if (len === 1 && part !== '十' && !withFen) return null;
    return { value, length: ws + len + (withFen ? 1 : 0) };
  }
  return null;
}

// A number right after a letter, 第, a price mark or another number's point is a version, an
// ordinal or an amount: v2.1, 第3.2节, ¥3.50, 1.2.3.
const AMOUNT_BEFORE = /(?:[A-Za-z0-9.第¥$￥#]|版本?\s*)$/;
const DOT_NUMBER = /([0-9]{1,2})\.([0-9]{1,2})(?![0-9]|\.[0-9])/y;

/** The H.MM or M.D number at `at` that no unit, letter or ordinal makes an amount; null otherwise. */
function dotNumber(text: string, at: number): { left: number; right: string; end: number } | null {
  if (at > 0 && AMOUNT_BEFORE.test(text.slice(0, at))) return null;
  DOT_NUMBER.lastIndex = at;
  const m = DOT_NUMBER.exec(text);
  if (!m) return null;
  const end = at + m[0].length;
  const sense = numberSense(text, at, end);
  // 4.8分 is a score.
  if (sense === 'amount' || sense === 'place' || text[end] === '分') return null;
  return { left: parseInt(m[1], 10), right: m[2], end };
}

const CONNECTOR = '(?:到|至|-|–|—|~|～)';
const PERIOD_BEFORE = /(?:凌晨|早上|上午|中午|下午|傍晚|晚上|夜里|今晚|明早|明晚)\s*$/;
const CLOCK_AFTER = new RegExp(`^\\s*${CONNECTOR}\\s*(?:[0-9一二三四五六七八九十两]{1,3}\\s*[点:：]|[0-9]{1,2}\\.[0-9]{2}(?![0-9]))`);
const CLOCK_BEFORE = new RegExp(`(?:[点:：](?:[0-9]{1,2}|半|一刻)?分?|[0-9]\\.[0-9]{2})\\s*${CONNECTOR}\\s*$`);

/**
 * Whether the dotted number at [start, end) is plainly a clock time: right after a period word
 * (下午3.30) or in a range with another time (3点-4.30, 9.30-10.30).
 */
function dotIsClock(text: string, start: number, end: number): boolean {
  const before = text.slice(0, start);
  return PERIOD_BEFORE.test(before) || CLOCK_BEFORE.test(before) || CLOCK_AFTER.test(text.slice(end));
}

function sameNumeralScript(a: string, b: string): boolean {
  return (isAsciiDigit(a) && isAsciiDigit(b)) || (isCnDigit(a) && isCnDigit(b));
}

/**
 * What the digits right after 点 stand for: an amount (三点五公里 is three and a half kilometres), a
 * place that leaves the hour without minutes (9点3楼, 10点6号楼), or, as a rule, the minutes.
 */
function senseAfterPoint(text: string, at: number): 'amount' | 'place' | 'minute' {
  let i = at;
  while (i < text.length && (isAsciiDigit(text[i]) || isCnDigit(text[i]))) i++;
  if (i === at) return 'minute';
  const sense = numberSense(text, at, i);
  return sense === 'amount' ? 'amount' : sense === 'place' || sense === 'date' ? 'place' : 'minute';
}

function clockMatches(text: string): ClockMatch[] {
  const out: ClockMatch[] = [];
  let at = 0;
  while (at < text.length) {
    // A match never starts inside a run of digits of one script (25点 is no 5点),
    // but may after a numeral of the other (周三3点).
    const c = text[at];
    if (!isAsciiDigit(c) && !isCnDigit(c)) {
      at++;
      continue;
    }
    if (at > 0 && sameNumeralScript(text[at - 1], c)) {
      at++;
      continue;
    }
    HOUR_SEP.lastIndex = at;
    const m = HOUR_SEP.exec(text);
    if (!m) {
      at++;
      continue;
    }
    if (m[0].endsWith('.')) {
      // "." separates a clock time only as H.MM: 3.5 and 1.2万 are amounts.
      const dot = dotNumber(text, at);
      if (dot && dot.right.length === 2 && dot.left <= 24 && Number(dot.right) <= 59) {
        out.push({ start: at, end: dot.end, hour: dot.left, minute: Number(dot.right), dot: true });
        at = dot.end;
      } else at += m[0].length;
      continue;
    }
    const hour = chineseNumeral(m[1]);
    // 多喝一点水, 说两点意见: a quantity, not a time.
    if (text[at + m[1].length] === '点' && numberSense(text, at, at + m[1].length) === 'quantity') {
      at += m[0].length;
      continue;
    }
    if (Number.isNaN(hour) || hour > 24) {
      // Retry one character later, so 一9点 still finds 9点.
      at++;
      continue;
    }
    const afterSep = at + m[0].length;
    const next = senseAfterPoint(text, afterSep);
    if (next === 'amount') {
      at = afterSep;
      continue;
    }
    const minute = next === 'place' ? null : readMinute(text, afterSep);
    const end = afterSep + (minute?.length ?? 0);
    out.push({ start: at, end, hour, minute: minute?.value ?? 0, dot: false });
    at = end;
  }
  return out;
}

function adjustHour(h: number, period: string | undefined): number {
  switch (period) {
    case '下午':
    case '傍晚':
      return h < 12 ? h + 12 : h;
    case '晚上':
    case '夜里':
      // 晚上12点 is midnight, the end of that evening's day.
      if (h === 12) return 24;
      return h < 12 ? h + 12 : h;
    case '中午':
      return h <= 2 ? h + 12 : h;
    case '凌晨':
      return h === 12 ? 0 : h;
    default:
      return h;
  }
}

// 十分钟后, 半小时后, 1.5小时后, 一个半小时后, 两个钟头以后; not the minutes of a clock time (3点10分钟后).
const FROM_NOW = /(?<![点:：.0-9一二三四五六七八九十两])(半|[0-9]{1,3}(?:\.[0-9])?|[一二三四五六七八九十两]{1,3})\s*(个)?\s*(半)?\s*(分钟|小时|钟头|刻钟)\s*(?:之?后|以后)/;
const MINUTES_OF: Record<string, number> = { 分钟: 1, 小时: 60, 钟头: 60, 刻钟: 15 };

/** The time a span of minutes or hours from now names, as today's hour and minute (the minute may run past 59). */
function fromNow(text: string): ClockResult | null {
  // Most lines count nothing from now: the plain 后 spares the pattern's look-behind at every digit.
  if (!text.includes('后')) return null;
  const m = FROM_NOW.exec(text);
  if (!m) return null;
  const count = (m[1] === '半' ? 0.5 : m[1].includes('.') ? parseFloat(m[1]) : chineseNumeral(m[1])) + (m[3] ? 0.5 : 0);
  const minutes = Math.round(count * MINUTES_OF[m[4]]);
  if (!(minutes > 0)) return null;
  const now = new Date();
  const span: Span = [m.index, m.index + m[0].length];
  return {
    time: { hour: now.getHours(), minute: now.getMinutes() + minutes, explicit: true },
    assumedPm: false,
    fromNow: true,
    rest: replaceSpans(text, [span]),
    spans: [span],
  };
}

export function parseClock(text: string, options: ClockOptions = {}): ClockResult {
  const counted = fromNow(text);
  if (counted) return counted;
  const bareHourPmMax = options.bareHourPmMax ?? 7;
  const periodMatch = PERIOD_WORDS.exec(text);
  const period = periodMatch?.[0] ?? options.period;
  const result: ClockResult = { assumedPm: false, rest: text, spans: [] };
  const replaced: Span[] = [];
  // H.MM that nothing marks as a time is one only when the line has no other time: beside 3点 it is
  // an amount (买12.50的票 明天3点).
  let matches = clockMatches(text);
  const plain = (m: ClockMatch) => !m.dot || !!options.period || dotIsClock(text, m.start, m.end);
  if (matches.some(plain)) matches = matches.filter(plain);

  if (matches.length) {
    const first = matches[0];
    if (!plain(first)) result.guessed = true;
    let hour = adjustHour(first.hour, period);
    if (!period && hour >= 1 && hour <= bareHourPmMax) {
      hour += 12;
      result.assumedPm = true;
    }
    result.time = { hour, minute: first.minute, explicit: true };
    let span: Span = [first.start, first.end];

    const second = matches[1];
    if (second && RANGE_CONNECTOR.test(text.slice(first.end, second.start))) {
      let endHour = adjustHour(second.hour, period);
      if (endHour < hour && endHour + 12 <= 24) endHour += 12;
      // Still before the start: the range runs past midnight (晚上11点到1点);
      // the caller puts such an end on the next day.
      if (endHour < hour) endHour %= 12;
      result.end = { hour: endHour, minute: second.minute, explicit: true };
      span = [first.start, second.end];
    }
    result.spans.push(span);
    // The range goes as one piece, connector included, so it never lingers in a title.
    replaced.push(span);
    for (const m of matches) if (m.start >= span[1]) replaced.push([m.start, m.end]);
  }

  let rest = replaceSpans(text, replaced);
  if (periodMatch) {
    result.period = periodMatch[0];
    result.spans.push([periodMatch.index, periodMatch.index + periodMatch[0].length]);
    const at = rest.indexOf(periodMatch[0]);
    if (at >= 0) rest = rest.slice(0, at) + ' ' + rest.slice(at + periodMatch[0].length);
  }
  result.rest = rest;
  result.spans = mergeSpans(text, result.spans);
  return result;
}

// ---------------------------------------------------------------- day

export type DayResult =
  | {
      day: Dayjs;
      explicit: true;
      rest: string;
      span: Span;
      word: string;
      /** The part of day the word names (明早 morning, 今晚 evening): pass it on to parseClock. */
      period?: string;
      /**
       * A weekday that is today, read as next week's (周三 on a Wednesday): with a time still ahead
       * today the line means today (see `dayAt`).
       */
      rolled?: true;
    }
  | { explicit: false; rest: string };

const NUM = '[0-9一二三四五六七八九十]{1,3}';
const MONTH_DAY = new RegExp(`(${NUM})\\s*月\\s*(${NUM})\\s*[日号]`);
// 下个月3号 (or 下月3日) is that day of next month; a bare 3号 is the next 3rd from today.
// A number before 号 that names a place (6号楼, 3号线) is no day: see `numberSense`.
const MONTH_DATE = new RegExp(`(?:(下+)个?月\\s*(${NUM})\\s*[日号]|(${NUM})\\s*号)`, 'g');
// 下下周一, 下个星期三; 这周五 and 本周五 name the current week like a bare 周五; 周末 is its Saturday.
const WEEKDAY = /(下*)(个)?\s*(?:这个?|本)?(?:周|星期|礼拜)([一二三四五六日天末])/;
// 月底 and 月初 of this month (下个月初 of the next, 3月底 of March).
// 正月初一 and 腊月 are lunar months: no day it can tell.
const MONTH_EDGE = new RegExp(`(?:(下+)个?|这个?|本|(${NUM})\\s*)?(?<![正腊冬闰])月(初(?![一二三四五六七八九十])|底|末)`);
// Holidays on a fixed date; 五一 only where it is no part of a longer numeral or weekday (周五一起),
// 十一 (everyday speech for 国庆) only where it stands as a day (not 十一点, 十一个, 第十一). The days
// off around 五一 and 国庆 run over several days: after them is no one day the parser can tell.
const HOLIDAY_BREAK = '(?:长假|假期|小长假|黄金周)?';
const LABOUR_DAY = `(?:劳动节|(?<![周期拜礼0-9一二三四五六七八九十])五一(?![0-9一二三四五六七八九十点:：.号月])节?)${HOLIDAY_BREAK}`;
const NATIONAL_DAY = `(?:国庆节?|(?<![0-9零一二三四五六七八九十百两第周期拜礼初月号几])十一)${HOLIDAY_BREAK}`;
const AFTER_WORD = '\\s*(?:之|以)?后';
const HOLIDAYS: { word: RegExp; month: number; date: number; manyDays?: true }[] = [
  { word: /元旦节?/g, month: 1, date: 1 },
  { word: new RegExp(LABOUR_DAY, 'g'), month: 5, date: 1, manyDays: true },
  { word: new RegExp(NATIONAL_DAY, 'g'), month: 10, date: 1, manyDays: true },
  { word: /圣诞节?/g, month: 12, date: 25 },
];
const AFTER_HOLIDAY = new RegExp(`^${AFTER_WORD}`);
// Most lines name no holiday: one test spares the four patterns.
const MAY_HOLIDAY = /元旦|劳动节|五一|国庆|十一|圣诞/;
const IN_DAYS = /([0-9]{1,3}|[一二三四五六七八九十两]{1,3})\s*天(?:之?后|以后)/;
// A 前 right after the weekend or a holiday puts the deadline on its eve: 国庆前 is 9月30日.
const BEFORE_AFTER_WORD = /^\s*之?前/;
/**
 * Day words that name no one day the parser can tell (holidays of the lunar calendar, a week or a
 * month without its day, 改天): a line with one gets no date rather than today's.
 */
export const UNKNOWN_DAY = new RegExp(
  [
    '春节|过年|除夕|元宵|清明|端午|七夕|中秋|重阳|腊八|小年|正月|腊月|情人节|妇女节|儿童节|教师节|平安夜|感恩节|母亲节|父亲节',
    '年底|年末|年初|年中|年前|年后|上半年|下半年|今年|明年|后年|月中|上旬|中旬|下旬',
    '(?:这|本|下+)个?(?:周|星期|礼拜)(?![一二三四五六日天末])',
    `(?:这|本|下+)个?月(?![初底末]|\\s*${NUM}\\s*[日号])`,
    `(?:${NUM}|两|几)\\s*个?(?:周|星期|礼拜|月|年)(?:之?后|以后)`,
    '改天|改日|过几天|过两天|过些天|过阵子|过段时间|回头|有空|下次|下回|寒假|暑假|开学',
    `(?:${LABOUR_DAY}|${NATIONAL_DAY})${AFTER_WORD}`,
  ].join('|'),
);

/**
 * Whether the line names a day the parser cannot tell: a word of `UNKNOWN_DAY` before its first
 * time word (or without one). After a time it is part of the task: 下午3点讨论下半年计划 is today.
 */
export function namesUnknownDay(text: string, clock: Pick<ClockResult, 'spans'>): boolean {
  const word = UNKNOWN_DAY.exec(text);
  const at = word?.index ?? impossibleDateAt(text);
  return at >= 0 && (clock.spans.length === 0 || at < clock.spans[0][0]);
}

/** Where the text names a month and day the calendar never has (2月30日), or -1. */
function impossibleDateAt(text: string): number {
  const md = MONTH_DAY.exec(text);
  return md && !monthDayOf(md, new Date()) ? md.index : -1;
}

/** The next day a month-and-day match names, or null when no year has it. */
function monthDayOf(md: RegExpExecArray, today: Date): Date | null {
  const month = chineseNumeral(md[1]);
  const date = chineseNumeral(md[2]);
  return month >= 1 && month <= 12 && date >= 1 && date <= 31 ? nextDate(month, date, today) : null;
}

interface DayHit {
  /** Local midnight of the day. */
  date: Date;
  index: number;
  word: string;
  rolled?: true;
  /** A 前 after the word means the day before it (the weekend, a holiday). */
  eve?: true;
}

// Plain dates in the hot path: the parser runs on every key press of the quick-add inputs.
const midnight = (y: number, m: number, d: number) => new Date(y, m, d);

/**
 * The next time that month and day comes, from today: this year, or a later year once it has passed
 * or where this year has no such day (2月29日 in 2026 is in 2028); null when the calendar never has it.
 */
function nextDate(month: number, date: number, today: Date): Date | null {
  // Eight years hold a leap year even across a century that skips one.
  for (let year = today.getFullYear(); year <= today.getFullYear() + 8; year++) {
    const day = midnight(year, month - 1, date);
    if (day.getDate() === date && day >= today) return day;
  }
  return null;
}

/** The first day word of the text by the rules' order, or null. */
function readDay(text: string, todayDate = midnightOf(Date.now())): DayHit | null {
  const hit = readDayWord(text, todayDate);
  if (!hit?.eve || !BEFORE_AFTER_WORD.test(text.slice(hit.index + hit.word.length))) return hit;
  const eve = midnight(hit.date.getFullYear(), hit.date.getMonth(), hit.date.getDate() - 1);
  // On the day itself (周末前 on a Saturday) the deadline is that day.
  return eve < todayDate ? hit : { ...hit, date: eve };
}

/** The first day word of the text, from today (local midnight). */
function readDayWord(text: string, todayDate: Date): DayHit | null {
  const y = todayDate.getFullYear();
  const m = todayDate.getMonth();
  const d = todayDate.getDate();
  const today = todayDate.getTime();

  const rel = RELATIVE_DAYS.exec(text);
  if (rel) {
    const w = rel[0];
    const add = w.startsWith('明') || w === '隔天' ? 1 : w === '后天' ? 2 : w === '大后天' ? 3 : 0;
    return { date: midnight(y, m, d + add), index: rel.index, word: w };
  }

  const md = MONTH_DAY.exec(text);
  if (md) {
    // 2月30日 is no day at all: it names no date (see `namesUnknownDay`) rather than 3月2日 or the 30th.
    const day = monthDayOf(md, todayDate);
    if (!day) return null;
    return { date: day, index: md.index, word: md[0] };
  }

  MONTH_DATE.lastIndex = 0;
  for (let dm = MONTH_DATE.exec(text); dm; dm = MONTH_DATE.exec(text)) {
    const months = dm[1]?.length ?? 0;
    const numeral = months ? dm[2] : dm[3];
    if (!months && numberSense(text, dm.index, dm.index + numeral.length) === 'place') continue;
    const date = chineseNumeral(numeral);
    if (date >= 1 && date <= 31) {
      let day = midnight(y, m + months, date);
      if (!months && day.getTime() < today) day = midnight(y, m + 1, date);
      if (day.getDate() === date) return { date: day, index: dm.index, word: dm[0] };
    }
    break;
  }

  const wd = WEEKDAY.exec(text);
  if (wd) {
    const nexts = wd[1].length;
    const found = { index: wd.index, word: wd[0] };
    // 下周 is the week after this one as the user's weeks run (from Monday unless set to Sunday):
    // on a Sunday 下周一 is tomorrow. A bare weekday is the next such day after today.
    const weekStart = localeWeekStart();
    const thisWeek = d - ((todayDate.getDay() - weekStart + 7) % 7);
    if (wd[3] === '末') {
      // The weekend is the week's Saturday; on its Sunday the weekend is still on: today.
      const saturday = thisWeek + ((6 - weekStart + 7) % 7) + nexts * 7;
      return { date: midnight(y, m, Math.max(saturday, d)), ...found, eve: true };
    }
    let date = thisWeek + ((WEEKDAY_NUMERAL[wd[3]] - weekStart + 7) % 7);
    if (nexts) date += nexts * 7;
    else if (date <= d) return { date: midnight(y, m, date + 7), ...found, ...(date === d ? { rolled: true as const } : {}) };
    return { date: midnight(y, m, date), ...found };
  }

  const edge = MONTH_EDGE.exec(text);
  if (edge) {
    const named = edge[2] ? chineseNumeral(edge[2]) : NaN;
    if (!edge[2] || (named >= 1 && named <= 12)) {
      const month = edge[2] ? named - 1 : m + (edge[1]?.length ?? 0);
      const first = edge[3] === '初';
      let day = first ? midnight(y, month, 1) : midnight(y, month + 1, 0);
      // A month start or end that has passed is the next one: next month's, or next year's for a named month.
      if (day.getTime() < today && !edge[1]) {
        const later = edge[2] ? 12 : 1;
        day = first ? midnight(y, month + later, 1) : midnight(y, month + later + 1, 0);
      }
      return { date: day, index: edge.index, word: edge[0] };
    }
  }

  for (const { word, month, date, manyDays } of MAY_HOLIDAY.test(text) ? HOLIDAYS : []) {
    word.lastIndex = 0;
    for (let h = word.exec(text); h; h = word.exec(text)) {
      if (h[0].startsWith('十一') && !standsAlone(text, h.index, h.index + 2)) continue;
      const after = AFTER_HOLIDAY.exec(text.slice(h.index + h[0].length));
      // After days off that run over several days is no one day (see `UNKNOWN_DAY`).
      if (after && manyDays) break;
      const day = nextDate(month, date, todayDate)!;
      if (!after) return { date: day, index: h.index, word: h[0], eve: true };
      // After a one-day holiday is the day after it: 元旦后 is 1月2日.
      const next = midnight(day.getFullYear(), day.getMonth(), day.getDate() + 1);
      return { date: next, index: h.index, word: h[0] + after[0] };
    }
  }

  const inDays = IN_DAYS.exec(text);
  if (inDays) {
    const n = chineseNumeral(inDays[1]);
    if (n >= 0) return { date: midnight(y, m, d + n), index: inDays.index, word: inDays[0] };
  }

  return dotDate(text, todayDate);
}

/** A date written M.D (3.15前交材料, 10.1去杭州) where nothing marks the number as a time or an amount. */
function dotDate(text: string, today: Date): DayHit | null {
  for (let at = text.indexOf('.'); at > 0; at = text.indexOf('.', at + 1)) {
    const start = isAsciiDigit(text[at - 2] ?? '') ? at - 2 : at - 1;
    if (!isAsciiDigit(text[start])) continue;
    const dot = dotNumber(text, start);
    if (!dot || dotIsClock(text, start, dot.end)) continue;
    const date = Number(dot.right);
    const day = dot.left >= 1 && dot.left <= 12 && date >= 1 && date <= 31 ? nextDate(dot.left, date, today) : null;
    if (day) return { date: day, index: start, word: text.slice(start, dot.end) };
  }
  return null;
}

/** The text with the day word replaced by one space. */
const cutWord = (text: string, { index, word }: DayHit) => text.slice(0, index) + ' ' + text.slice(index + word.length);

function dayResult(text: string, hit: DayHit | null): DayResult {
  if (!hit) return { explicit: false, rest: text };
  const { index, word } = hit;
  const result: DayResult = {
    day: dayjs(hit.date),
    explicit: true,
    rest: cutWord(text, hit),
    span: [index, index + word.length],
    word,
  };
  const period = DAY_WORD_PERIOD[word];
  if (period) result.period = period;
  if (hit.rolled) result.rolled = true;
  return result;
}

export function parseDay(text: string): DayResult {
  return dayResult(text, readDay(text));
}

/**
 * The day a parsed day names once the line's time of day is known: a weekday that is today (read
 * as next week's) stays today while that time is still ahead.
 */
export function dayAt(day: Extract<DayResult, { explicit: true }>, hour?: number, minute = 0): Dayjs {
  if (!day.rolled || hour === undefined) return day.day;
  const today = dayjs().startOf('day');
  return today.hour(hour).minute(minute).valueOf() > Date.now() ? today : day.day;
}

/** `dayAt` on plain dates, for the main quick add, which runs on every key press. */
function hitAt(hit: DayHit, today: Date, now: number, hour?: number, minute = 0): Date {
  if (!hit.rolled || hour === undefined) return hit.date;
  return atClock(today, hour, minute).getTime() > now ? today : hit.date;
}

// ---------------------------------------------------------------- draft

/**
 * The deadline cue where a recognised day or time stood, which left a space (or the start) behind;
 * 睡前 or 提前 keep their 前.
 */
export const DEADLINE_AFTER_WORD = /(^|\s)之?前(?![往进台面门排任天辈夫妻])/g;
const DEADLINE_LEFT = new RegExp(DEADLINE_AFTER_WORD.source);

/**
 * A 的 left at the start of a title belonged to the day or time before it (明天下午三点的会 is 会),
 * unless it begins a word (的士, 的确); 地 after a day word always begins one (地铁, 地址).
 */
const TITLE_EDGES = /^[,，:：。.、\s]*(?:的(?![士确哥姐])[,，:：。.、\s]*)?|[,，:：。.、\s]+$/g;

/** The title's leading marks and joining particle, and its trailing marks, dropped. */
export const trimTitle = (title: string): string => title.replace(TITLE_EDGES, '');

function cleanTitle(rest: string): string {
  return trimTitle(rest.replace(FILLER_WORDS_ALL, ' ').replace(DEADLINE_AFTER_WORD, '$1 ').replace(/\s+/g, ' ')).trim();
}

/** The hour of a draft that names a day and nothing more precise. */
const DAY_ONLY_HOUR = 21;

/** The day at that hour and minute, seconds zero; hours and minutes past their range carry over. */
function atClock(day: Date, hour: number, minute: number, addDays = 0): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate() + addDays, hour, minute, 0, 0);
}

/** The note of a draft whose repeat phrase the records cannot hold. */
export const REPEAT_NOT_KEPT = '重复没建';
export const repeatNotKeptNote = (phrase: string) => `${REPEAT_NOT_KEPT}:「${phrase}」这样的重复记不下,只记了这一次。`;

/** Whether the draft says its repeat phrase was not kept (for the toasts that confirm it). */
export function repeatNotKept(draft: Pick<ItemDraft, 'note'>): boolean {
  return draft.note?.startsWith(REPEAT_NOT_KEPT) ?? false;
}

/** What a confirming toast adds for such a draft, so the user learns it at once. */
export const repeatNotKeptSuffix = (draft: Pick<ItemDraft, 'note'>): string =>
  repeatNotKept(draft) ? ` · ${REPEAT_NOT_KEPT},只记了这一次` : '';

// Stands in for a repeat phrase the records cannot hold, so that no later step reads its weekday as
// the day (每个月最后一个周五 is no 周五); the title gets the phrase back.
const HELD_OUT = '\uE000';

/**
 * The first time at that hour and minute, from now on, of a line that names no day: the first named
 * weekday of a weekly repeat, the month's last day of a repeat on it, else today or, once the time
 * has passed, tomorrow.
 */
export function firstOccurrence(
  rep: Pick<RepeatResult, 'weekdays' | 'repeatCustom'>,
  hour: number,
  minute: number,
  now = Date.now(),
  today = midnightOf(now),
): Date {
  if (rep.weekdays) {
    let ahead = 0;
    let start = atClock(today, hour, minute);
    while (!rep.weekdays.includes(start.getDay()) || start.getTime() < now) start = atClock(today, hour, minute, ++ahead);
    return start;
  }
  if (rep.repeatCustom?.monthDay === -1) {
    // This month's last day, or next month's once it has passed.
    const start = new Date(today.getFullYear(), today.getMonth() + 1, 0, hour, minute, 0, 0);
    return start.getTime() < now ? new Date(today.getFullYear(), today.getMonth() + 2, 0, hour, minute, 0, 0) : start;
  }
  const start = atClock(today, hour, minute);
  return start.getTime() < now ? atClock(today, hour, minute, 1) : start;
}

function midnightOf(ms: number): Date {
  const day = new Date(ms);
  day.setHours(0, 0, 0, 0);
  return day;
}

/** Whether a repeat names the day of its first occurrence without a date (每周三, 每月最后一天). */
export const repeatNamesDay = (rep: Pick<RepeatResult, 'weekdays' | 'repeatCustom'>): boolean =>
  rep.weekdays !== undefined || rep.repeatCustom?.monthDay === -1;

export function parseQuickAdd(text: string): ItemDraft {
  const now = Date.now();
  const today = midnightOf(now);
  const flags = new Set<string>();

  let input = text.trim().replace(LEAD_IN, '');
  const unheld = unheldRepeat(input);
  if (unheld) input = input.slice(0, unheld.index) + HELD_OUT + input.slice(unheld.index + unheld.phrase.length);
  const rep: RepeatResult = unheld ? { repeat: 'none', rest: input, spans: [] } : parseRepeat(input);
  const evening = EVENING_WORDS.test(rep.rest);
  const hit = readDay(rep.rest, today);
  const dayPeriod = hit ? DAY_WORD_PERIOD[hit.word] : undefined;
  const period = dayPeriod || (evening ? '晚上' : undefined);
  const clock = parseClock(hit ? cutWord(rep.rest, hit) : rep.rest, { period });
  // A day word it cannot read (中秋, 下周) never means today: the line stays a to-do without a date.
  if (!hit && !unheld && rep.repeat === 'none' && namesUnknownDay(rep.rest, clock)) {
    return { kind: 'todo', title: cleanTitle(input) || text.trim() };
  }

  const time = clock.time ? { ...clock.time } : undefined;
  if (time && evening && !clock.assumedPm && !clock.fromNow && time.hour >= 1 && time.hour <= 11) time.hour += 12;
  if (clock.assumedPm || clock.guessed) flags.add('startAt');

  let title = cleanTitle(clock.rest);
  if (unheld) title = title.replace(new RegExp(`\\s*${HELD_OUT}\\s*`), unheld.phrase);
  // 前 right after a day or a time is a deadline, whatever the task's words: 国庆前把护照办好.
  const deadline = (hit !== null || time !== undefined) && DEADLINE_LEFT.test(clock.rest);
  const isTodo =
    (TODO_CUES.test(text) || deadline) && (!time || DEADLINE_CUE.test(text)) && rep.repeat === 'none';
  // Without a clock time a period word gives its hour (明天下午 is 15:00), else the evening its 21:00.
  const namedPeriod = clock.period ?? dayPeriod;
  const untimedHour = namedPeriod ? PERIOD_HOUR[namedPeriod] : evening ? PERIOD_HOUR['晚上'] : undefined;
  // The n-th weekday of a month that could not repeat still names its first day.
  const named = hit ? hitAt(hit, today, now, time?.hour ?? untimedHour, time?.minute) : unheld?.first;
  const explicitDay = named !== undefined;
  const base = named ?? today;
  const note = unheld ? repeatNotKeptNote(unheld.phrase) : undefined;

  if (isTodo) {
    // On a to-do the guessed afternoon is its due time.
    const todoFlags = new Set<string>(clock.assumedPm || clock.guessed ? ['dueAt'] : []);
    let dueAt: string | undefined;
    if (time) dueAt = atClock(base, time.hour, time.minute).toISOString();
    else if (explicitDay || evening) {
      dueAt = atClock(base, untimedHour ?? DAY_ONLY_HOUR, 0).toISOString();
      todoFlags.add('dueAt');
    }
    const draft: ItemDraft = { kind: 'todo', title: title || text.trim() };
    if (dueAt) draft.dueAt = dueAt;
    if (note) draft.note = note;
    if (todoFlags.size) draft.ambiguous = [...todoFlags];
    return draft;
  }

  let hour = 10;
  let minute = 0;
  if (time) ({ hour, minute } = time);
  else {
    hour = untimedHour ?? 10;
    flags.add('startAt');
  }
  let start = atClock(base, hour, minute);
  if (!explicitDay) {
    // A one-off whose time has passed today is put on tomorrow: a guess to confirm.
    const rolled = start.getTime() < now;
    start = firstOccurrence(rep, hour, minute, now, today);
    if (rep.repeat === 'none' && rolled) flags.add('startAt');
  }
  let endAt: string | undefined;
  if (clock.end) {
    let end = atClock(start, clock.end.hour, clock.end.minute);
    // An end before the start belongs to the next day (晚上11点到1点).
    if (end.getTime() < start.getTime()) end = atClock(start, clock.end.hour, clock.end.minute, 1);
    endAt = end.toISOString();
  }

  const draft: ItemDraft = {
    kind: 'event',
    title: title || '新日程',
    startAt: start.toISOString(),
    repeat: rep.repeat,
    // 十分钟后喝水 names the moment to be reminded: a lead before it would already have passed.
    remindBeforeMin: clock.fromNow ? 0 : 15,
  };
  if (endAt) draft.endAt = endAt;
  if (rep.repeatCustom) draft.repeatCustom = rep.repeatCustom;
  if (note) draft.note = note;
  if (flags.size) draft.ambiguous = [...flags];
  return draft;
}
