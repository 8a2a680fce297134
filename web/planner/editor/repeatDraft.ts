// The repeat picker's working state and its mapping to and from the stored rule. A custom rule that
// equals a preset is stored as the preset.
import type { Dayjs } from 'dayjs';
import { dayjs } from '../../shell/dates';
import { customRepeatLabel, occursCustom, occursOnDay, type DateLike, type RepeatCustom, type RepeatKind, type RepeatUntil } from '../schedule';

export interface RepeatDraft {
  off: boolean;
  monthly: boolean;
  every: number;
  weekdays: number[];
  /** 1 to 31, or -1 for the last day. */
  monthDay: number;
  until: RepeatUntil;
}

export type RepeatPreset = 'none' | 'daily' | 'weekdays' | 'weekly' | 'monthly' | 'custom';

export type RepeatResult = { repeat: Exclude<RepeatKind, 'custom'> } | { repeat: 'custom'; custom: RepeatCustom };

export const WEEKDAY_BUTTONS: ReadonlyArray<{ label: string; day: number }> = [
  { label: '一', day: 1 },
  { label: '二', day: 2 },
  { label: '三', day: 3 },
  { label: '四', day: 4 },
  { label: '五', day: 5 },
  { label: '六', day: 6 },
  { label: '日', day: 0 },
];

const WEEKDAY_CHAR = ['日', '一', '二', '三', '四', '五', '六'];
const ALL_DAYS = [0, 1, 2, 3, 4, 5, 6];
const WORK_DAYS = [1, 2, 3, 4, 5];
const FOREVER: RepeatUntil = { kind: 'forever' };

export const EVERY_MAX = 52;
export const COUNT_MAX = 999;

/** The presets in display order, with their labels for an event starting at `start`. */
export function presetLabels(start: DateLike): Array<{ key: RepeatPreset; label: string }> {
  const s = dayjs(start);
  return [
    { key: 'none', label: '不重复' },
    { key: 'daily', label: '每天' },
    { key: 'weekdays', label: '工作日' },
    { key: 'weekly', label: '每周' + WEEKDAY_CHAR[s.day()] },
    { key: 'monthly', label: '每月 ' + s.date() },
    { key: 'custom', label: '自定义' },
  ];
}

function base(start: Dayjs): RepeatDraft {
  return { off: false, monthly: false, every: 1, weekdays: [start.day()], monthDay: start.date(), until: FOREVER };
}

export function repeatDraftOf(repeat: RepeatKind | undefined, custom: RepeatCustom | undefined, start: DateLike): RepeatDraft {
  const s = dayjs(start);
  const b = base(s);
  switch (repeat) {
    case 'daily':
      return { ...b, weekdays: [...ALL_DAYS] };
    case 'weekdays':
      return { ...b, weekdays: [...WORK_DAYS] };
    case 'weekly':
      return b;
    case 'monthly':
      return { ...b, monthly: true, weekdays: [], monthDay: s.date() };
    case 'custom': {
      if (!custom) return b;
      const monthly = custom.unit === 'month';
      return {
        off: false,
        monthly,
        every: custom.every,
        weekdays: monthly ? [] : custom.weekdays?.length ? [...custom.weekdays] : [s.day()],
        monthDay: custom.monthDay ?? s.date(),
        until: custom.until ?? FOREVER,
      };
    }
    default:
      return { ...b, off: true };
  }
}

const sameDays = (a: number[], b: number[]) => a.length === b.length && a.every((x, i) => x === b[i]);

export function presetOfDraft(d: RepeatDraft, start: DateLike): RepeatPreset {
  if (d.off) return 'none';
  if (d.every !== 1 || d.until.kind !== 'forever') return 'custom';
  const s = dayjs(start);
  if (d.monthly) return d.monthDay === s.date() ? 'monthly' : 'custom';
  const days = [...new Set(d.weekdays)].sort((x, y) => x - y);
  if (sameDays(days, ALL_DAYS)) return 'daily';
  if (sameDays(days, WORK_DAYS)) return 'weekdays';
  if (sameDays(days, [s.day()])) return 'weekly';
  return 'custom';
}

export function ruleOfDraft(d: RepeatDraft, start: DateLike): RepeatResult {
  if (d.off) return { repeat: 'none' };
  // No weekday chosen means the start's weekday, and that may well be a preset.
  if (!d.monthly && d.weekdays.length === 0) d = { ...d, weekdays: [dayjs(start).day()] };
  const preset = presetOfDraft(d, start);
  if (preset !== 'custom') return { repeat: preset };
  if (d.monthly) return { repeat: 'custom', custom: { unit: 'month', every: d.every, weekdays: [], until: d.until, monthDay: d.monthDay } };
  const weekdays = d.weekdays.length ? [...new Set(d.weekdays)].sort((x, y) => x - y) : [dayjs(start).day()];
  return { repeat: 'custom', custom: { unit: 'week', every: d.every, weekdays, until: d.until } };
}

/** The draft a preset button makes of the current one. */
export function applyPreset(d: RepeatDraft, preset: RepeatPreset, start: DateLike): RepeatDraft {
  const s = dayjs(start);
  const fresh = { off: false, every: 1, until: FOREVER, monthDay: d.monthDay };
  switch (preset) {
    case 'none':
      return { ...d, off: true };
    case 'daily':
      return { ...d, ...fresh, monthly: false, weekdays: [...ALL_DAYS] };
    case 'weekdays':
      return { ...d, ...fresh, monthly: false, weekdays: [...WORK_DAYS] };
    case 'weekly':
      return { ...d, ...fresh, monthly: false, weekdays: [s.day()] };
    case 'monthly':
      return { ...d, ...fresh, monthly: true, weekdays: [], monthDay: s.date() };
    default:
      return { ...d, off: false };
  }
}

/** Empty or invalid counts 1, larger values 52. */
export function clampEvery(text: string | number): number {
  const n = Math.floor(Number(text));
  if (!Number.isFinite(n) || n < 1) return 1;
  return Math.min(EVERY_MAX, n);
}

export function clampCount(text: string | number): number {
  const n = Math.floor(Number(text));
  if (!Number.isFinite(n) || n < 1) return 1;
  return Math.min(COUNT_MAX, n);
}

/** Switching the unit: weeks start from the start's weekday, months have no weekdays. */
export function switchUnit(d: RepeatDraft, start: DateLike): RepeatDraft {
  return d.monthly ? { ...d, off: false, monthly: false, weekdays: [dayjs(start).day()] } : { ...d, off: false, monthly: true, weekdays: [] };
}

export function toggleWeekday(d: RepeatDraft, day: number): RepeatDraft {
  const has = d.weekdays.includes(day);
  return { ...d, off: false, weekdays: has ? d.weekdays.filter((x) => x !== day) : [...d.weekdays, day] };
}

/** The first choice of "到某天": three months after the start. */
export function defaultUntilDate(start: DateLike): string {
  return dayjs(start).add(3, 'month').format('YYYY-MM-DD');
}
export const DEFAULT_COUNT = 10;

export function monthDayWarning(day: number): string | null {
  if (day === 31) return '2、4、6、9、11 月没有 31 号,那几个月直接跳过,不挪到月底。';
  if (day === 30) return '2 月没有 30 号,2 月直接跳过,不挪到月底。';
  if (day === 29) return '平年的 2 月没有 29 号,那些年 2 月直接跳过(闰年正常)。';
  return null;
}

export function repeatSummary(d: RepeatDraft, start: DateLike, firstAt: DateLike): string {
  const rule = ruleOfDraft(d, start);
  const s = dayjs(start);
  switch (rule.repeat) {
    case 'none':
      return '不重复';
    case 'custom':
      return customRepeatLabel(rule.custom, firstAt);
    case 'monthly':
      return `每月 ${s.date()} 号`;
    case 'daily':
      return '每天';
    case 'weekdays':
      return '每个工作日(周一至周五)';
    default:
      return '每周' + WEEKDAY_CHAR[s.day()];
  }
}

const LOOKAHEAD_DAYS = 400;

/** The next two days from today on which the rule occurs, as "M月D日"; none within 400 days gives none. */
export function nextTwoDates(d: RepeatDraft, start: DateLike, today: DateLike = dayjs()): string[] {
  const rule = ruleOfDraft(d, start);
  if (rule.repeat === 'none') return [];
  const s = dayjs(start);
  const probe = { startAt: s.toISOString(), repeat: rule.repeat, repeatCustom: rule.repeat === 'custom' ? rule.custom : undefined };
  const found: string[] = [];
  let day = dayjs(today).startOf('day');
  for (let i = 0; i < LOOKAHEAD_DAYS && found.length < 2; i++, day = day.add(1, 'day')) {
    const hit = rule.repeat === 'custom' ? occursCustom(rule.custom, s, day) : occursOnDay(probe, day);
    if (hit) found.push(day.format('M月D日'));
  }
  return found;
}

/** The summary line: the rule, and when it repeats and dates were found, the next ones. */
export function summaryLine(d: RepeatDraft, start: DateLike, firstAt: DateLike, today: DateLike = dayjs()): string {
  const text = repeatSummary(d, start, firstAt);
  const next = d.off ? [] : nextTwoDates(d, start, today);
  return next.length ? `${text} · 下一次 ${next.join(' · 之后 ')}` : text;
}
