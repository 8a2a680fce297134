// The checks every tool runs on its times before it touches any data. A moment is read by our own
// calendar arithmetic, not the engine's date parser: engines disagree on values such as the 30th of
// February (one rolls it into March, another refuses it), and a moment that does not exist must be
// refused the same way everywhere.
import { isRealDay } from '../../../planner/schedule';
import { PLAIN_DATE_RE, ZONED_RE } from './schema';
import { formatOffset, zoneOffsetMinutes } from './zone';

export type TimePair = readonly [field: string, value: unknown];

const ZONED_PARTS = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?(?:\.(\d{1,9}))?(Z|([+-])(\d{2}):?(\d{2}))$/;
const OFFSET_AT_END = /(Z|([+-])(\d{2}):?(\d{2}))$/;

export const NOT_A_MOMENT = '不是一个真实存在的时刻 —— 形状对,但这个日期/时间不存在。照系统提示「当前时刻」那一行推算一次再发';
export const NO_GUESSING = '我不替你猜时区,猜错就是把一条差几小时的日程写进用户的日历。';
export const MISSING_OFFSET =
  '缺少时区偏移 —— 时刻要写成带偏移的完整形式,如 2026-09-05T15:00:00+08:00(UTC 就写 Z)。请带上偏移把这次调用重发一遍。' + NO_GUESSING;
export const NOT_A_DAY =
  '不是一个真实存在的日期 —— 形状对,但这一天不存在(月要在 01–12,日要在那个月里)。照系统提示「当前时刻」那一行推算一次再发,别把算错的日期当成合法值';
export const PLAIN_DAY_FORM = '要写成纯日期 YYYY-MM-DD,如 2026-09-05(这里问的是哪一天,不是哪一刻)';
export const OFFSET_MISMATCH_HEAD = '这一次调用里的时间偏移对不上:';
export const OFFSET_MISMATCH_BODY = '。同一件事的开始和结束不可能在两个时区里。';
export const OFFSET_UNIFY = '把它们统一成同一个偏移,照系统提示「当前时刻」那一行写。';
export const NO_CONVERTING = '我不替你换算:改错一个就是把一条差几小时的日程写进用户的日历。';
export const END_NOT_AFTER_HEAD = '结束时间必须晚于开始时间:现在 startAt=';
export const END_ADVICE = '。要挪整块时间,就把新的 startAt 和 endAt 一起给;只想换开始、保留原来的时长,就只给 startAt。';
/** The user's line when a tool refuses an end that is not after its start. */
export const END_BEFORE_START_USER = '结束时间比开始时间早,这条没记上';

/** Epoch ms of a zoned date-time of our pattern, or null when it is not a real moment. */
export function parseZoned(value: string): number | null {
  const m = ZONED_PARTS.exec(value);
  if (!m) return null;
  const [y, mo, d, h, mi] = [m[1], m[2], m[3], m[4], m[5]].map(Number);
  const s = m[6] === undefined ? 0 : Number(m[6]);
  const ms = m[7] === undefined ? 0 : Math.floor(Number('0.' + m[7]) * 1000);
  if (!isRealDay(y, mo, d) || h > 23 || mi > 59 || s > 59) return null;
  let offset = 0;
  if (m[8] !== 'Z') {
    const oh = Number(m[10]);
    const om = Number(m[11]);
    if (oh > 23 || om > 59) return null;
    offset = (m[9] === '-' ? -1 : 1) * (oh * 60 + om);
  }
  const utc = new Date(0);
  utc.setUTCFullYear(y, mo - 1, d);
  utc.setUTCHours(h, mi, s, ms);
  return utc.getTime() - offset * 60_000;
}

/** A time as epoch ms: our own reading for zoned values, the engine's for anything else; null when unreadable. */
export function readMoment(value: unknown): number | null {
  if (typeof value !== 'string' || value === '') return null;
  if (ZONED_RE.test(value)) return parseZoned(value);
  const t = Date.parse(value);
  return Number.isFinite(t) ? t : null;
}

function zonedComplaint(field: string, value: unknown): string | null {
  if (value === undefined || value === null || value === '') return null;
  if (typeof value !== 'string') return field + ' 必须是字符串时间';
  if (ZONED_RE.test(value)) return parseZoned(value) === null ? `${field}(${value})${NOT_A_MOMENT}` : null;
  return `${field}(${value})${MISSING_OFFSET}`;
}

function plainDateComplaint(field: string, value: unknown): string | null {
  if (value === undefined || value === null || value === '') return null;
  if (typeof value !== 'string') return field + ' 必须是字符串日期';
  if (PLAIN_DATE_RE.test(value)) {
    const [y, m, d] = value.split('-').map(Number);
    return isRealDay(y, m, d) ? null : `${field}(${value})${NOT_A_DAY}`;
  }
  return `${field}(${value})${PLAIN_DAY_FORM}`;
}

/** The offset at the end of a time text in minutes, or null when it ends in none. */
export function offsetOf(value: string): number | null {
  const m = OFFSET_AT_END.exec(value);
  if (!m) return null;
  if (m[1] === 'Z') return 0;
  return (m[2] === '-' ? -1 : 1) * (Number(m[3]) * 60 + Number(m[4]));
}

function offsetComplaint(pairs: readonly TimePair[], zone?: string): string | null {
  const withOffset = pairs
    .filter(([, v]) => typeof v === 'string' && v !== '' && offsetOf(v) !== null)
    .map(([f, v]) => ({ field: f, value: v as string, offset: offsetOf(v as string)! }));
  if (withOffset.length < 2) return null;
  const first = withOffset[0];
  const other = withOffset.find((p) => p.offset !== first.offset);
  if (!other) return null;
  let text =
    OFFSET_MISMATCH_HEAD +
    `${first.field} 是 ${formatOffset(first.offset)},而 ${other.field} 是 ${formatOffset(other.offset)}` +
    `(${first.value} / ${other.value})` +
    OFFSET_MISMATCH_BODY;
  const at = readMoment(first.value);
  const userOffset = zone && at !== null ? zoneOffsetMinutes(at, zone) : null;
  text += userOffset !== null ? `用户在 ${zone},那一刻是 ${formatOffset(userOffset)} —— 两个都照这个写。` : OFFSET_UNIFY;
  return text + NO_CONVERTING;
}

/** The first complaint about the times and dates of one call, or null when they are all fine. */
export function checkTimes(timePairs: readonly TimePair[], datePairs: readonly TimePair[] = [], zone?: string): string | null {
  for (const [field, value] of timePairs) {
    const c = zonedComplaint(field, value);
    if (c) return c;
  }
  for (const [field, value] of datePairs) {
    const c = plainDateComplaint(field, value);
    if (c) return c;
  }
  return offsetComplaint(timePairs, zone);
}

/** A complaint when the end is not later than the start; null when either is missing or unreadable. */
export function checkEndAfterStart(start: unknown, end: unknown): string | null {
  const s = readMoment(start);
  const e = readMoment(end);
  if (s === null || e === null || e > s) return null;
  return `${END_NOT_AFTER_HEAD}${String(start)} endAt=${String(end)}${e === s ? '(时长为零)' : '(倒挂)'}${END_ADVICE}`;
}
