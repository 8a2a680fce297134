// The card texts: headlines and kinds, running labels, tones, derived notes, zone hints and arguments.
import { describe, expect, it } from 'vitest';
import { argRows, derivedNotes, effKind, headline, iconOf, isDerivedNote, runningLabel, toneOf, zoneHint } from './toolCardText';

describe('headline and kind', () => {
  it.each([
    ['event', 'create', 'item', '已创建日程', 'calendar-days'],
    ['todo', 'complete', 'item', '已完成待办', 'list-todo'],
    ['todo', 'create', 'slot', '已排时间', 'clock-3'],
    ['todo', 'query', 'slot', '看了看时间', 'clock-3'],
    ['todo', 'delete', 'slot', '已取消时间', 'clock-3'],
    // No slot verb for complete: the general one.
    ['todo', 'complete', 'slot', '已完成时间', 'clock-3'],
    ['memory', 'search', 'memory', '已检索记忆', 'sparkles'],
    ['habit', 'update', 'goal', '已更新习惯', 'repeat'],
    ['weather', 'query', 'x', '清单条目', 'info'],
  ])('%s %s by %s reads %s', (kind, action, tool, text, icon) => {
    expect(headline({ kind, action }, tool)).toBe(text);
    expect(iconOf(effKind({ kind }, tool))).toBe(icon);
  });

  it('a declined receipt reads 未采纳 whatever it did', () => {
    expect(headline({ kind: 'event', action: 'delete', declined: true }, 'item')).toBe('未采纳');
  });

  it.each([
    ['item', '正在查看日程…'],
    ['ask', '在等你选…'],
    ['reminder', '正在设置提醒…'],
    ['memory', '正在记录…'],
    ['slot', '正在处理…'],
  ])('running %s: %s', (tool, label) => expect(runningLabel(tool)).toBe(label));

  it.each([
    ['update', 'upd'],
    ['delete', 'del'],
    ['create', 'new'],
    ['complete', 'new'],
    ['query', 'new'],
  ])('tone of %s is %s', (action, tone) => expect(toneOf(action)).toBe(tone));
});

describe('derived notes', () => {
  const items = (n: number) => Array.from({ length: n }, (_, i) => ({ id: String(i), title: 't' + i }));
  it.each([
    [0, '暂无', true],
    [0, '没有找到', true],
    [2, '共 2 条', true],
    [2, '共 2 段', true],
    [2, '找到 2 条', true],
    [2, '共 3 条', false],
    [2, '明天还有两条', false],
  ])('%i rows with note %s: derived %s', (n, note, derived) => {
    expect(isDerivedNote({ items: items(n), note })).toBe(derived);
  });
  it('a receipt without rows has no derived notes', () => {
    expect(derivedNotes({})).toEqual([]);
    expect(isDerivedNote({ note: '暂无' })).toBe(false);
  });
});

describe('zone hint (device at +08:00)', () => {
  it.each([
    [{ startAt: '2026-08-25T15:00:00+09:00' }, '原文按 UTC+9:8月25日 15:00'],
    [{ dueAt: '2026-08-25T07:00:00Z' }, '原文按 UTC+0:8月25日 07:00'],
    [{ startAt: '2026-03-02T09:30:00-0530' }, '原文按 UTC−5:30:3月2日 09:30'],
    // dueAt wins over startAt.
    [{ dueAt: '2026-08-25T15:00:00+08:00', startAt: '2026-08-25T15:00:00+09:00' }, ''],
    [{ startAt: '2026-08-25T15:00:00+09:00', allDay: true }, ''],
    [{ startAt: '2026-08-25T15:00:00' }, ''],
    [{ startAt: 'tomorrow' }, ''],
    [['2026-08-25T15:00:00+09:00'], ''],
    [undefined, ''],
  ])('%j → %s', (args, hint) => expect(zoneHint(args)).toBe(hint));
});

describe('argument rows', () => {
  it('writes each present value as text, JSON or a mark, and cuts long ones at 120', () => {
    const long = 'x'.repeat(300);
    const rows = argRows({ a: '', b: null, c: { d: [1] }, e: 3, f: true, g: undefined, h: long });
    expect(rows.map((r) => [r.name, r.value])).toEqual([
      ['a', "''(空字符串)"],
      ['b', 'null'],
      ['c', '{"d":[1]}'],
      ['e', '3'],
      ['f', 'true'],
      ['h', 'x'.repeat(120)],
    ]);
    expect(rows.at(-1)).toMatchObject({ clipped: true, full: 'x'.repeat(120) + '…(太长,已截断)' });
    expect(rows.slice(0, -1).every((r) => !r.clipped)).toBe(true);
  });
  it.each([[null], ['text'], [[1, 2]], [7]])('%j gives no rows', (args) => expect(argRows(args)).toEqual([]));
});
