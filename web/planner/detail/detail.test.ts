import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dayjs } from '../../shell/dates';
import type { EventRecord, TodoRecord } from '../schedule';
import { attachmentKindOf } from './attachmentKind';
import {
  eventChips,
  eventTimeLine,
  lengthText,
  noteCounter,
  occurrenceOn,
  reminderStatus,
  safeWebUrl,
  todoChips,
  todoTimeLine,
} from './detailTexts';
import { NoteSession } from './noteSession';

// Wednesday 10 June 2026, 10:00 in Shanghai.
const NOW = dayjs('2026-06-10T10:00:00+08:00');
const at = (s: string) => dayjs(s + '+08:00').toISOString();

const event = (extra: Partial<EventRecord> = {}): EventRecord => ({
  id: 'e1',
  title: '周会',
  startAt: at('2026-06-01T09:30:00'),
  endAt: at('2026-06-01T11:00:00'),
  remindBeforeMin: 15,
  repeat: 'daily',
  activity: [],
  ...extra,
});
const todo = (extra: Partial<TodoRecord> = {}): TodoRecord => ({ id: 't1', title: '交周报', priority: 'mid', done: false, activity: [], ...extra });

describe('event detail texts', () => {
  it.each([
    [45, '45 分钟'],
    [60, '1 小时'],
    [90, '1.5 小时'],
    [100, '1.7 小时'],
    [120, '2 小时'],
  ])('a %d-minute length reads %s', (min, want) => expect(lengthText(min)).toBe(want));

  it.each<[string, Partial<EventRecord>, string, string]>([
    ['today, 90 minutes', {}, '2026-06-10', '今天 09:30 – 11:00 · 1.5 小时'],
    ['another day', {}, '2026-06-12', '6月12日 周五 09:30 – 11:00 · 1.5 小时'],
    ['without an end', { endAt: undefined }, '2026-06-10', '今天 09:30'],
    ['all day', { allDay: true, startAt: at('2026-06-10T00:00:00'), endAt: undefined }, '2026-06-10', '今天 · 全天'],
    // A night that crosses midnight says where its end lies.
    ['across midnight', { startAt: at('2026-06-10T22:00:00'), endAt: at('2026-06-11T01:00:00') }, '2026-06-10', '今天 22:00 – 次日 01:00 · 3 小时'],
    ['to the next midnight', { startAt: at('2026-06-10T23:00:00'), endAt: at('2026-06-11T00:00:00') }, '2026-06-10', '今天 23:00 – 00:00 · 1 小时'],
    ['over two nights', { startAt: at('2026-06-10T22:00:00'), endAt: at('2026-06-12T01:00:00') }, '2026-06-10', '今天 22:00 – 6月12日 01:00 · 27 小时'],
  ])('time line: %s', (_, extra, day, want) => {
    const e = event(extra);
    expect(eventTimeLine(e, occurrenceOn(e, dayjs(day)), NOW)).toBe(want);
  });

  it.each<[string, Partial<EventRecord>, string, string, string[]]>([
    ['in progress with minutes left', {}, '2026-06-10', '10:00', ['进行中', '还剩 60 分钟']],
    ['done on the day', { doneOn: ['2026-06-10'] }, '2026-06-10', '10:00', ['已完成']],
    ['over', {}, '2026-06-10', '11:30', ['已结束']],
    ['not started', {}, '2026-06-11', '10:00', ['未开始']],
    ['all day', { allDay: true, endAt: undefined }, '2026-06-10', '10:00', ['全天']],
    ['without an end, past its start', { endAt: undefined, tags: ['组内'] }, '2026-06-10', '10:00', ['已结束', '组内']],
  ])('state chip: %s', (_, extra, day, clock, want) => {
    const e = event(extra);
    const now = dayjs(`${day}T${clock}:00+08:00`).date(10);
    expect(eventChips(e, occurrenceOn(e, dayjs(day)), day, now).map((c) => c.text)).toEqual(want);
  });

  it('reminder row: sent when the day\'s reminder fired, else when it will', () => {
    const occ = occurrenceOn(event(), dayjs('2026-06-10')).start;
    const fired = [{ id: 'ev:e1:2026-06-10', state: 'fired', fireAt: occ.valueOf() - 15 * 60_000, firedAt: occ.valueOf() - 14 * 60_000 }];
    expect(reminderStatus('e1', '2026-06-10', 15, occ, fired)).toEqual({ text: '09:16 已发送', sent: true });
    expect(reminderStatus('e1', '2026-06-10', 15, occ, [{ ...fired[0], state: 'pending' }])).toEqual({ text: '09:15 触发', sent: false });
    expect(reminderStatus('e1', '2026-06-10', 0, occ, fired)).toBeNull();
  });

  it.each([
    ['https://meet.example.com/x', 'https://meet.example.com/x'],
    ['HTTP://EXAMPLE.org', 'http://example.org/'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['http//broken', null],
    ['', null],
  ])('only http and https links open: %j', (url, want) => expect(safeWebUrl(url)).toBe(want));
});

describe('to-do detail texts', () => {
  it.each<[string, Partial<TodoRecord>, string[], string]>([
    ['undated', {}, ['待办'], '未分配'],
    ['due later today, high', { dueAt: at('2026-06-10T15:00:00'), priority: 'high' }, ['待办', '高优先级', '还有 5 小时'], '今天 15:00 前'],
    ['due in 20 minutes', { dueAt: at('2026-06-10T10:20:00') }, ['待办', '还有 1 小时'], '今天 10:20 前'],
    ['overdue', { dueAt: at('2026-06-09T18:00:00') }, ['逾期'], '6月9日 周二 18:00 前'],
    ['a day without a time is never overdue here', { dueAt: at('2026-06-09T00:00:00'), allDay: true }, ['待办'], '6月9日 周二 · 没定时刻'],
    ['a block with an end', { dueAt: at('2026-06-11T14:00:00'), endAt: at('2026-06-11T15:30:00') }, ['待办', '还有 28 小时'], '6月11日 周四 14:00 – 15:30'],
    ['done', { done: true, dueAt: at('2026-06-09T18:00:00') }, ['已完成'], '6月9日 周二 18:00 前'],
  ])('%s', (_, extra, chips, line) => {
    const t = todo(extra);
    expect(todoChips(t, NOW).map((c) => c.text)).toEqual(chips);
    expect(todoTimeLine(t, NOW)).toBe(line);
  });
});

describe('note limit and counter', () => {
  it.each<[number, ReturnType<typeof noteCounter>]>([
    [1800, null],
    [1801, { count: '1,801 / 2,000', excess: null }],
    [2000, { count: '2,000 / 2,000', excess: null }],
    [2001, { count: '2,001 / 2,000', excess: '超出 1 字 · 这些字还没保存' }],
    [2150, { count: '2,150 / 2,000', excess: '超出 150 字 · 这些字还没保存' }],
  ])('%d characters', (n, want) => expect(noteCounter('字'.repeat(n))).toEqual(want));

  it('counts UTF-16 units: an emoji is two', () => {
    expect(noteCounter('😀'.repeat(1001))?.excess).toBe('超出 2 字 · 这些字还没保存');
  });
});

describe('NoteSession', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('saves 600 ms after the last change and on leaving, once', () => {
    const save = vi.fn();
    const s = new NoteSession('', save);
    s.input('a');
    vi.advanceTimersByTime(500);
    s.input('ab');
    vi.advanceTimersByTime(599);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenCalledWith('ab');
    s.flush();
    expect(save).toHaveBeenCalledTimes(1);
    s.input('abc');
    s.flush();
    expect(save).toHaveBeenLastCalledWith('abc');
  });

  it('never saves an over-long text; deleting one character saves it', () => {
    const save = vi.fn();
    const s = new NoteSession('旧', save);
    s.input('x'.repeat(2001));
    vi.advanceTimersByTime(1000);
    s.flush();
    expect(save).not.toHaveBeenCalled();
    s.input('x'.repeat(2000));
    vi.advanceTimersByTime(600);
    expect(save).toHaveBeenCalledWith('x'.repeat(2000));
  });

  it('a stored change replaces a clean text but never unsaved typing; its own save coming back changes nothing', () => {
    const changed = vi.fn();
    const s = new NoteSession('一', vi.fn(), changed);
    s.stored('二');
    expect(s.text).toBe('二');
    expect(changed).toHaveBeenLastCalledWith('二');
    s.input('我正在打字 ');
    s.stored('同步来的');
    expect(s.text).toBe('我正在打字 ');
    vi.advanceTimersByTime(600);
    s.stored('我正在打字');
    expect(s.text).toBe('我正在打字 ');
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it('going away saves what is pending, through the save it was made with', () => {
    const save = vi.fn();
    const s = new NoteSession('', save);
    s.input('给这一条的');
    s.dispose();
    expect(save).toHaveBeenCalledWith('给这一条的');
    vi.advanceTimersByTime(1000);
    expect(save).toHaveBeenCalledTimes(1);
  });
});

describe('attachmentKindOf', () => {
  it.each([
    ['image/png', 'x', 'image'],
    ['audio/mpeg', 'x', 'audio'],
    ['video/mp4', 'x', 'video'],
    ['application/pdf', 'x', 'pdf'],
    ['text/csv', 'x', 'sheet'],
    ['application/json', 'x', 'code'],
    ['text/xml', 'x', 'code'],
    ['application/gzip', 'x', 'archive'],
    ['text/plain', 'x.png', 'text'],
    ['', 'report.DOCX', 'text'],
    ['', 'archive.tar.gz', 'archive'],
    ['', '.bashrc', 'other'],
    ['', 'config.local.YAML', 'code'],
    ['application/octet-stream', 'song.flac', 'audio'],
    [undefined, 'noextension', 'other'],
  ])('%j %j is %s', (mime, name, kind) => expect(attachmentKindOf(mime, name)).toBe(kind));
});
