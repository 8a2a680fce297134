import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dayjs } from '../../shell/dates';
import { autosizeComposer } from './autosizeComposer';
import { classifyInput, parseTodoInput } from './classifyInput';
import { highlightSpans, spanShift, type InputEntry } from './highlightSpans';
import { mirrorPieces } from './mirrorPieces';

// Wednesday 2026-06-10 10:00 in Shanghai.
const NOW = new Date('2026-06-10T10:00:00+08:00').getTime();
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

const at = (s: string) => dayjs(s).toISOString();

describe('classifyInput', () => {
  it.each([
    [':明天开会', '明天开会'],
    ['：明天开会', '明天开会'],
    ['  :  明天开会  ', '明天开会'],
    [':', ''],
    ['：', ''],
  ])('%j is chat carrying %j', (text, carry) => {
    expect(classifyInput(text)).toEqual({ kind: 'talk', carry });
  });

  it('anything else is a to-do parsed from the trimmed line', () => {
    expect(classifyInput('  明天 3 点交周报 ')).toEqual({
      kind: 'todo',
      draft: { kind: 'todo', title: '交周报', dueAt: at('2026-06-11T15:00:00+08:00') },
      onlyTime: false,
    });
  });
});

describe('parseTodoInput', () => {
  // Words before a question may share their spaces; read naively a long line of them never finishes.
  it('reads a long line of times and days before the task as a task, not a question', () => {
    const line = '明天 ' + '3点 '.repeat(40) + '去 ' + '我 '.repeat(40) + '买菜';
    const { draft } = parseTodoInput(line);
    expect([draft.title.endsWith('买菜'), !!draft.dueAt]).toEqual([true, true]);
    expect(parseTodoInput('明天 ' + '3点 '.repeat(40) + '有什么安排').draft.dueAt).toBeUndefined();
  });

  it.each([
    ['明天 3 点交周报', '交周报', '2026-06-11T15:00:00+08:00', false],
    ['明天交周报', '交周报', '2026-06-11T21:00:00+08:00', false],
    ['交周报', '交周报', undefined, false],
    ['明天', '明天', '2026-06-11T21:00:00+08:00', true],
    ['3 点', '3 点', '2026-06-10T15:00:00+08:00', true],
    ['每天', '每天', undefined, true],
    ['每天 ,。', '每天 ,。', undefined, true],
    ['每天跑步', '每天跑步', undefined, false],
    ['明天开会吗', '明天开会吗', undefined, false],
    ['什么时候交周报', '什么时候交周报', undefined, false],
    ['明天 3 点到 4 点 开会', '开会', '2026-06-11T15:00:00+08:00', false],
    // A bare hour up to 6 is afternoon; 7 stays morning (the chat's limit is 7).
    ['6 点跑步', '跑步', '2026-06-10T18:00:00+08:00', false],
    ['7 点跑步', '跑步', '2026-06-10T07:00:00+08:00', false],
    ['下午 7 点跑步', '跑步', '2026-06-10T19:00:00+08:00', false],
    ['今晚 8 点吃饭', '吃饭', '2026-06-10T20:00:00+08:00', false],
    ['明早 5 点赶飞机', '赶飞机', '2026-06-11T05:00:00+08:00', false],
    ['记得周五 9:30 的评审', '评审', '2026-06-12T09:30:00+08:00', false],
    ['提醒我明天，交房租。', '交房租', '2026-06-11T21:00:00+08:00', false],
    ['12月25日 聚餐', '聚餐', '2026-12-25T21:00:00+08:00', false],
    // The deadline cue after a day goes with it; 提前 and 睡前 keep theirs.
    ['周五前交报告', '交报告', '2026-06-12T21:00:00+08:00', false],
    ['记得周五之前交报告', '交报告', '2026-06-12T21:00:00+08:00', false],
    ['明天 3 点前交报告', '交报告', '2026-06-11T15:00:00+08:00', false],
    ['明天提前交报告', '提前交报告', '2026-06-11T21:00:00+08:00', false],
    ['明天睡前吃药', '睡前吃药', '2026-06-11T21:00:00+08:00', false],
    // A date that does not exist is no date: it stays in the title and dates nothing.
    ['2月30日 交房租', '2月30日 交房租', undefined, false],
    ['6月31日 交房租', '6月31日 交房租', undefined, false],
    ['31号 交房租', '31号 交房租', undefined, false],
    ['7月31日 交房租', '交房租', '2026-07-31T21:00:00+08:00', false],
    // A period word with a day sets that part of the day's hour.
    ['明天上午交房租', '交房租', '2026-06-11T10:00:00+08:00', false],
    ['明天早上交房租', '交房租', '2026-06-11T08:00:00+08:00', false],
    ['明天中午交房租', '交房租', '2026-06-11T12:00:00+08:00', false],
    ['周五下午交报告', '交报告', '2026-06-12T15:00:00+08:00', false],
    ['明早交房租', '交房租', '2026-06-11T08:00:00+08:00', false],
    ['明天晚上交房租', '交房租', '2026-06-11T21:00:00+08:00', false],
    ['明天上午 9 点交房租', '交房租', '2026-06-11T09:00:00+08:00', false],
    ['上午交房租', '交房租', undefined, false],
    // A to-do does not repeat: one whose repeat names its day is due on the first, else it stays as typed.
    ['每周五前交周报', '交周报', '2026-06-12T21:00:00+08:00', false],
    ['每个月1号交房租', '交房租', '2026-07-01T21:00:00+08:00', false],
    ['每天跑步', '每天跑步', undefined, false],
  ])('%j → title %j due %j onlyTime %j', (text, title, due, onlyTime) => {
    const { draft, onlyTime: only } = parseTodoInput(text);
    expect(draft.kind).toBe('todo');
    expect(draft.title).toBe(title);
    expect(draft.dueAt).toBe(due === undefined ? undefined : at(due));
    expect(only).toBe(onlyTime);
  });

  it('keeps no end of a range and no field beyond kind, title and due', () => {
    const { draft } = parseTodoInput('明天 3 点到 4 点 开会');
    expect(Object.keys(draft).sort()).toEqual(['dueAt', 'kind', 'title']);
  });
});

type Marked = [string, string];
/** The spans as [marked text, kind] pairs, which reads better than positions. */
const marked = (text: string, entry: InputEntry): Marked[] =>
  highlightSpans(text, entry).map((s) => [text.slice(s.start, s.end), s.kind]);

describe('highlightSpans', () => {
  it.each<[string, InputEntry, Marked[]]>([
    ['明天 3 点交周报', 'list', [['明天', 'date'], ['3 点', 'clock']]],
    ['  明天 3 点交周报', 'list', [['明天', 'date'], ['3 点', 'clock']]],
    ['记得明天交周报', 'list', [['明天', 'date']]],
    // Nothing that would not date the to-do is marked.
    ['交周报', 'list', []],
    ['每天跑步', 'list', []],
    ['明天开会吗', 'list', []],
    ['每天跑步', 'chat', [['每天', 'repeat']]],
    ['每两周周二 3 点组会', 'chat', [['每两周周二', 'repeat'], ['3 点', 'clock']]],
    // A repeat it cannot keep is no repeat and names no day: only the time is marked.
    ['每个月最后一个周五 下午 4 点复盘', 'chat', [['下午 4 点', 'clock']]],
    ['每天 8 点吃药', 'chat', [['每天', 'repeat'], ['8 点', 'clock']]],
    // The repeat word before the day word shifts the day's and the clock's positions back.
    ['每周 明天 下午 3 点半 开会', 'chat', [['每周', 'repeat'], ['明天', 'date'], ['下午 3 点半', 'clock']]],
    ['明天 3 点到 4 点 开会', 'chat', [['明天', 'date'], ['3 点到 4 点', 'clock']]],
    [':明天 9 点', 'mini', [['明天', 'date'], ['9 点', 'clock']]],
    ['  ：  明天 9 点', 'mini', [['明天', 'date'], ['9 点', 'clock']]],
    ['明天 3 点交周报', 'mini', [['明天', 'date'], ['3 点', 'clock']]],
    ['每天跑步', 'mini', []],
    [':每天跑步', 'mini', [['每天', 'repeat']]],
    ['', 'chat', []],
    ['   ', 'list', []],
  ])('%j in %s', (text, entry, want) => {
    expect(marked(text, entry)).toEqual(want);
  });

  it('gives sorted, trimmed positions in the input text', () => {
    const text = ' :明天 9 点';
    const spans = highlightSpans(text, 'mini');
    expect(spans).toEqual([
      { start: 2, end: 4, kind: 'date' },
      { start: 5, end: 8, kind: 'clock' },
    ]);
  });

  it('spanShift moves only positions after a replaced word', () => {
    const reps = [{ at: 2, length: 3 }];
    expect([0, 2, 3, 4].map((p) => spanShift(p, reps))).toEqual([0, 2, 5, 6]);
  });

  it('mirror pieces cover the whole value once', () => {
    const value = '明天 3 点交周报';
    const pieces = mirrorPieces(value, highlightSpans(value, 'list'));
    expect(pieces.map((p) => p.text).join('')).toBe(value);
    expect(pieces.filter((p) => p.kind).map((p) => p.text)).toEqual(['明天', '3 点']);
  });
});

describe('autosizeComposer', () => {
  it.each([
    [0, 28],
    [10, 28],
    [40.2, 41],
    [500, 96],
  ])('scroll height %d gives %d px', (scroll, want) => {
    const ta = document.createElement('textarea');
    Object.defineProperty(ta, 'scrollHeight', { value: scroll });
    expect(autosizeComposer(ta)).toBe(want);
    expect(ta.style.height).toBe(`${want}px`);
  });

  it('does nothing without a text area', () => {
    expect(autosizeComposer(null)).toBeUndefined();
  });
});
