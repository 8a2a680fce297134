// Typed phrases through every input that reads them: the main quick add (offline capture, first-run
// dialog, phone view, rule fallback), the to-do list's quick add and the mini bar. Each row runs on a
// Sunday, a Monday or a Wednesday clock, under the zone this process runs in (the unit run, then one
// run per zone of the config's zoned projects), so a day or week counted in elapsed hours shows up
// where clocks change.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMiniBar, type MiniPort } from './mini/miniLine';
import { highlightSpans, parseTodoInput } from '../assistant/input';
import { dayjs, setWeekStart } from '../shell/dates';
import type { ItemDraft } from '../planner/draft';
import { parseQuickAdd, repeatNotKept } from '../planner/quickAdd';
import type { RepeatCustom } from '../planner/schedule';

const SUN = '2026-12-20T09:00';
const MON = '2026-12-21T09:00';
const WED = '2026-12-16T09:00';
// The Sunday New York moves its clocks (02:00 → 03:00), a week before Berlin's and Lord Howe's.
const SUN_SPRING = '2026-03-08T09:00';

const at = (local: string) => vi.setSystemTime(dayjs(local).toDate());
const fmt = (iso?: string) => (iso ? dayjs(iso).format('YYYY-MM-DD HH:mm') : undefined);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
});
afterEach(() => {
  vi.useRealTimers();
  setWeekStart(1);
});

/** What the main quick add makes of a phrase. */
interface Main {
  kind: 'event' | 'todo';
  title: string;
  at?: string;
  repeat?: string;
  custom?: RepeatCustom;
  /** The draft says the phrase's repeat could not be kept. */
  notKept?: true;
}
/** What the to-do list and the mini bar make of it: a title and a due time. */
interface Line {
  title: string;
  due?: string;
  /** The words the to-do inputs mark behind the text. */
  marks?: string[];
}

function main(text: string): Main {
  const d = parseQuickAdd(text);
  const out: Main = { kind: d.kind as Main['kind'], title: d.title, at: fmt(d.kind === 'todo' ? d.dueAt : d.startAt) };
  if (d.kind === 'event' && d.repeat !== 'none') out.repeat = d.repeat;
  if (d.repeatCustom) out.custom = d.repeatCustom;
  if (repeatNotKept(d)) out.notKept = true;
  return out;
}

function list(text: string): Line {
  const { draft } = parseTodoInput(text);
  const marks = highlightSpans(text, 'list').map((s) => text.slice(s.start, s.end));
  return { title: draft.title, due: fmt(draft.dueAt), marks };
}

async function mini(text: string): Promise<Line> {
  let added: ItemDraft | undefined;
  const platform: MiniPort = {
    kind: 'mock',
    addDraftInMain: vi.fn(async (draft: ItemDraft) => ((added = draft), 'i1')),
    removeInMain: vi.fn(async () => {}),
    sayInMain: vi.fn(async () => {}),
    showMain: vi.fn(async () => {}),
    hideWindow: vi.fn(async () => {}),
  };
  const bar = createMiniBar({ platform });
  bar.input(text);
  await bar.submit();
  if (!added) throw new Error(`the mini bar added nothing for ${text}: ${bar.get().reject}`);
  const marks = highlightSpans(text, 'mini').map((s) => text.slice(s.start, s.end));
  return { title: added.title, due: fmt(added.dueAt), marks };
}

type Row = [clock: string, text: string, main: Main | null, line: Line];

async function check([clock, text, wantMain, wantLine]: Row) {
  at(clock);
  if (wantMain) expect(main(text), 'main quick add').toEqual(wantMain);
  const wantMarks = wantLine.marks ?? [];
  expect(list(text), 'to-do list').toEqual({ ...wantLine, marks: wantMarks });
  expect(await mini(text), 'mini bar').toEqual({ ...wantLine, marks: wantMarks });
}

describe('weekday words count weeks from the user\'s week start', () => {
  it.each<Row>([
    [SUN, '下周一9点开会', { kind: 'event', title: '开会', at: '2026-12-21 09:00' }, { title: '开会', due: '2026-12-21 09:00', marks: ['下周一', '9点'] }],
    [SUN, '下周三10点面试', { kind: 'event', title: '面试', at: '2026-12-23 10:00' }, { title: '面试', due: '2026-12-23 10:00', marks: ['下周三', '10点'] }],
    [SUN, '下下周三10点面试', { kind: 'event', title: '面试', at: '2026-12-30 10:00' }, { title: '面试', due: '2026-12-30 10:00', marks: ['下下周三', '10点'] }],
    [SUN, '下周日10点爬山', { kind: 'event', title: '爬山', at: '2026-12-27 10:00' }, { title: '爬山', due: '2026-12-27 10:00', marks: ['下周日', '10点'] }],
    [SUN, '周一9点开会', { kind: 'event', title: '开会', at: '2026-12-21 09:00' }, { title: '开会', due: '2026-12-21 09:00', marks: ['周一', '9点'] }],
    // Today's weekday with its time still ahead is today.
    [SUN, '周日10点爬山', { kind: 'event', title: '爬山', at: '2026-12-20 10:00' }, { title: '爬山', due: '2026-12-20 10:00', marks: ['周日', '10点'] }],
    [SUN, '周日8点爬山', { kind: 'event', title: '爬山', at: '2026-12-27 08:00' }, { title: '爬山', due: '2026-12-27 08:00', marks: ['周日', '8点'] }],
    [MON, '下周一9点开会', { kind: 'event', title: '开会', at: '2026-12-28 09:00' }, { title: '开会', due: '2026-12-28 09:00', marks: ['下周一', '9点'] }],
    [MON, '周一9点开会', { kind: 'event', title: '开会', at: '2026-12-28 09:00' }, { title: '开会', due: '2026-12-28 09:00', marks: ['周一', '9点'] }],
    [MON, '下周日10点爬山', { kind: 'event', title: '爬山', at: '2027-01-03 10:00' }, { title: '爬山', due: '2027-01-03 10:00', marks: ['下周日', '10点'] }],
    [MON, '周日10点爬山', { kind: 'event', title: '爬山', at: '2026-12-27 10:00' }, { title: '爬山', due: '2026-12-27 10:00', marks: ['周日', '10点'] }],
    [WED, '下周日10点爬山', { kind: 'event', title: '爬山', at: '2026-12-27 10:00' }, { title: '爬山', due: '2026-12-27 10:00', marks: ['下周日', '10点'] }],
    [WED, '周日10点爬山', { kind: 'event', title: '爬山', at: '2026-12-20 10:00' }, { title: '爬山', due: '2026-12-20 10:00', marks: ['周日', '10点'] }],
    [WED, '下个星期一9点开会', { kind: 'event', title: '开会', at: '2026-12-21 09:00' }, { title: '开会', due: '2026-12-21 09:00', marks: ['下个星期一', '9点'] }],
    [WED, '记得下周五前交报告', { kind: 'todo', title: '交报告', at: '2026-12-25 21:00' }, { title: '交报告', due: '2026-12-25 21:00', marks: ['下周五'] }],
    [SUN_SPRING, '下周一9点开会', { kind: 'event', title: '开会', at: '2026-03-09 09:00' }, { title: '开会', due: '2026-03-09 09:00', marks: ['下周一', '9点'] }],
    [SUN_SPRING, '下下周日10点爬山', { kind: 'event', title: '爬山', at: '2026-03-22 10:00' }, { title: '爬山', due: '2026-03-22 10:00', marks: ['下下周日', '10点'] }],
  ])('at %s: %s', async (...row) => {
    await check(row);
  });

  // With weeks set to start on Sunday, a Sunday begins the week and 下周 is the one after.
  it.each<[string, string, string]>([
    [SUN, '下周一9点开会', '2026-12-28 09:00'],
    [SUN, '下周日10点爬山', '2026-12-27 10:00'],
    [WED, '下周日10点爬山', '2026-12-20 10:00'],
    [WED, '下周六10点爬山', '2026-12-26 10:00'],
    [MON, '下周一9点开会', '2026-12-28 09:00'],
  ])('weeks from Sunday, at %s: %s', (clock, text, want) => {
    setWeekStart(0);
    at(clock);
    expect(fmt(parseQuickAdd(text).startAt)).toBe(want);
    expect(fmt(parseTodoInput(text).draft.dueAt)).toBe(want);
  });
});

describe('下个月 with a day of the month', () => {
  it.each<Row>([
    [WED, '下个月16号10点体检', { kind: 'event', title: '体检', at: '2027-01-16 10:00' }, { title: '体检', due: '2027-01-16 10:00', marks: ['下个月16号', '10点'] }],
    [WED, '下个月3号体检', { kind: 'event', title: '体检', at: '2027-01-03 10:00' }, { title: '体检', due: '2027-01-03 21:00', marks: ['下个月3号'] }],
    [SUN, '下月31号交房租', { kind: 'todo', title: '交房租', at: '2027-01-31 21:00' }, { title: '交房租', due: '2027-01-31 21:00', marks: ['下月31号'] }],
    [MON, '下下个月1日9点复诊', { kind: 'event', title: '复诊', at: '2027-02-01 09:00' }, { title: '复诊', due: '2027-02-01 09:00', marks: ['下下个月1日', '9点'] }],
    // A bare day of the month is still the next such day.
    [WED, '20号10点体检', { kind: 'event', title: '体检', at: '2026-12-20 10:00' }, { title: '体检', due: '2026-12-20 10:00', marks: ['20号', '10点'] }],
  ])('at %s: %s', async (...row) => {
    await check(row);
  });
});

describe('a period word without a clock time gives the same hour everywhere', () => {
  it.each<Row>([
    [WED, '明天下午开会', { kind: 'event', title: '开会', at: '2026-12-17 15:00' }, { title: '开会', due: '2026-12-17 15:00', marks: ['明天', '下午'] }],
    [WED, '明天中午吃饭', { kind: 'event', title: '吃饭', at: '2026-12-17 12:00' }, { title: '吃饭', due: '2026-12-17 12:00', marks: ['明天', '中午'] }],
    [WED, '明天上午交房租', { kind: 'todo', title: '交房租', at: '2026-12-17 10:00' }, { title: '交房租', due: '2026-12-17 10:00', marks: ['明天', '上午'] }],
    [SUN, '明天傍晚遛狗', { kind: 'event', title: '遛狗', at: '2026-12-21 18:00' }, { title: '遛狗', due: '2026-12-21 18:00', marks: ['明天', '傍晚'] }],
    [SUN, '明早跑步', { kind: 'event', title: '跑步', at: '2026-12-21 08:00' }, { title: '跑步', due: '2026-12-21 08:00', marks: ['明早'] }],
    [MON, '下周三凌晨赶飞机', { kind: 'event', title: '赶飞机', at: '2026-12-30 06:00' }, { title: '赶飞机', due: '2026-12-30 06:00', marks: ['下周三', '凌晨'] }],
    [MON, '周五夜里看球', { kind: 'event', title: '看球', at: '2026-12-25 22:00' }, { title: '看球', due: '2026-12-25 22:00', marks: ['周五', '夜里'] }],
    // Without a day the main quick add takes today; a to-do line needs a day to be dated.
    [WED, '下午开会', { kind: 'event', title: '开会', at: '2026-12-16 15:00' }, { title: '开会' }],
  ])('at %s: %s', async (...row) => {
    await check(row);
  });

  it('still guesses the hour, so the main quick add asks to confirm it', () => {
    at(WED);
    expect(parseQuickAdd('明天下午开会').ambiguous).toEqual(['startAt']);
  });
});

describe('only a line that asks is a question', () => {
  it.each<Row>([
    [WED, '明天问老王怎么报销', { kind: 'todo', title: '问老王怎么报销', at: '2026-12-17 21:00' }, { title: '问老王怎么报销', due: '2026-12-17 21:00', marks: ['明天'] }],
    [WED, '周五前确认预算多少', null, { title: '确认预算多少', due: '2026-12-18 21:00', marks: ['周五'] }],
    [WED, '明天下午3点去哪家店买菜', null, { title: '去哪家店买菜', due: '2026-12-17 15:00', marks: ['明天', '下午3点'] }],
    [SUN, '下周一跟老板谈谈为什么延期', null, { title: '跟老板谈谈为什么延期', due: '2026-12-21 21:00', marks: ['下周一'] }],
    [MON, '明天查一下有没有票', null, { title: '查一下有没有票', due: '2026-12-22 21:00', marks: ['明天'] }],
    // Lines that ask stay as typed, undated and unmarked.
    [WED, '明天有什么安排', null, { title: '明天有什么安排' }],
    [WED, '下午几点开会', null, { title: '下午几点开会' }],
    [WED, '什么时候交周报', null, { title: '什么时候交周报' }],
    [WED, '明天开会吗', null, { title: '明天开会吗' }],
    [SUN, '周五的会几点', null, { title: '周五的会几点' }],
    [SUN, '我明天要做什么', null, { title: '我明天要做什么' }],
    [MON, '下周三有没有空', null, { title: '下周三有没有空' }],
    [MON, '请问明天的安排是什么', null, { title: '请问明天的安排是什么' }],
    [MON, '明天3点开会?', null, { title: '明天3点开会?' }],
    [MON, '明天3点开会呢 ', null, { title: '明天3点开会呢' }],
  ])('at %s: %s', async (...row) => {
    await check(row);
  });
});

describe('repeats the records cannot hold', () => {
  const week = (every: number, weekdays: number[]): RepeatCustom => ({ unit: 'week', every, weekdays, until: { kind: 'forever' } });
  const month = (every: number, monthDay?: number): RepeatCustom => ({
    unit: 'month',
    every,
    weekdays: [],
    until: { kind: 'forever' },
    ...(monthDay ? { monthDay } : {}),
  });

  // A to-do has no repeat: a repeat line that names its first day or time is due then, its words
  // out of the title and marked; one the records cannot hold stays as typed.
  it.each<Row>([
    [WED, '每两周周二下午3点组会', { kind: 'event', title: '组会', at: '2026-12-22 15:00', repeat: 'custom', custom: week(2, [2]) }, { title: '组会', due: '2026-12-22 15:00', marks: ['每两周周二', '下午3点'] }],
    [SUN, '每两周周二下午3点组会', { kind: 'event', title: '组会', at: '2026-12-22 15:00', repeat: 'custom', custom: week(2, [2]) }, { title: '组会', due: '2026-12-22 15:00', marks: ['每两周周二', '下午3点'] }],
    [MON, '隔周周五下午羽毛球', { kind: 'event', title: '羽毛球', at: '2026-12-25 15:00', repeat: 'custom', custom: week(2, [5]) }, { title: '羽毛球', due: '2026-12-25 15:00', marks: ['隔周周五', '下午'] }],
    [WED, '每3周一和周四9点复盘', { kind: 'event', title: '复盘', at: '2026-12-17 09:00', repeat: 'custom', custom: week(3, [1, 4]) }, { title: '复盘', due: '2026-12-17 09:00', marks: ['每3周一和周四', '9点'] }],
    [MON, '每周一和周三8点晨会', { kind: 'event', title: '晨会', at: '2026-12-23 08:00', repeat: 'custom', custom: week(1, [1, 3]) }, { title: '晨会', due: '2026-12-23 08:00', marks: ['每周一和周三', '8点'] }],
    [WED, '每个星期五10点周会', { kind: 'event', title: '周会', at: '2026-12-18 10:00', repeat: 'weekly' }, { title: '周会', due: '2026-12-18 10:00', marks: ['每个星期五', '10点'] }],
    [WED, '每年3月5日生日', { kind: 'event', title: '生日', at: '2027-03-05 10:00', repeat: 'custom', custom: month(12) }, { title: '生日', due: '2027-03-05 21:00', marks: ['每年', '3月5日'] }],
    [SUN, '每两个月15号9点理发', { kind: 'event', title: '理发', at: '2027-01-15 09:00', repeat: 'custom', custom: month(2) }, { title: '理发', due: '2027-01-15 09:00', marks: ['每两个月', '15号', '9点'] }],
    [MON, '每季度1号10点对账', { kind: 'event', title: '对账', at: '2027-01-01 10:00', repeat: 'custom', custom: month(3) }, { title: '对账', due: '2027-01-01 10:00', marks: ['每季度', '1号', '10点'] }],
    [WED, '每月最后一天晚上8点交房租', { kind: 'event', title: '交房租', at: '2026-12-31 20:00', repeat: 'custom', custom: month(1, -1) }, { title: '交房租', due: '2026-12-31 20:00', marks: ['每月最后一天', '晚上8点'] }],
    // Not expressible: the phrase stays in the title, nothing repeats, the draft says so; the n-th
    // weekday still names its first day.
    [WED, '每个月最后一个周五下午四点复盘', { kind: 'event', title: '每个月最后一个周五复盘', at: '2026-12-25 16:00', notKept: true }, { title: '每个月最后一个周五下午四点复盘' }],
    [SUN, '每月第一个周一9点例会', { kind: 'event', title: '每月第一个周一例会', at: '2027-01-04 09:00', notKept: true }, { title: '每月第一个周一9点例会' }],
    [MON, '每月倒数第二个周三10点评审', { kind: 'event', title: '每月倒数第二个周三评审', at: '2026-12-23 10:00', notKept: true }, { title: '每月倒数第二个周三10点评审' }],
    [WED, '每两天下午3点浇花', { kind: 'event', title: '每两天浇花', at: '2026-12-16 15:00', notKept: true }, { title: '每两天下午3点浇花' }],
    [WED, '每隔两周周三10点组会', { kind: 'event', title: '每隔两周组会', at: '2026-12-16 10:00', notKept: true }, { title: '每隔两周周三10点组会' }],
    [MON, '每2小时喝水', { kind: 'event', title: '每2小时喝水', at: '2026-12-21 10:00', notKept: true }, { title: '每2小时喝水' }],
  ])('at %s: %s', async (...row) => {
    await check(row);
  });
});
