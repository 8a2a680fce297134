import { describe, expect, it } from 'vitest';
import { CARE_DEFAULTS, type CareSettings, type ReminderItem } from '../../reminders';
import type { EventRecord, TodoRecord } from '../../schedule';
import {
  briefHeadline,
  groupReminders,
  leadOf,
  reminderStateText,
  rowTime,
  ruleRows,
  sourceTimesOf,
  switchPatch,
  todayBlock,
  tomorrowRows,
  type RowContext,
} from './remindersView';

// Wednesday 16 December 2026, 10:00 in Shanghai.
const NOW = Date.parse('2026-12-16T10:00:00+08:00');
const t = (hm: string, day = '2026-12-16') => Date.parse(`${day}T${hm}:00+08:00`);
const MIN = 60_000;

function item(id: string, extra: Partial<ReminderItem>): ReminderItem {
  return { id, kind: 'event', title: id, fireAt: NOW, state: 'pending', ...extra };
}
const ctx = (sourceTimes: Record<string, number> = {}): RowContext => ({
  now: NOW,
  care: { waterEveryH: 2 },
  sourceTimes: new Map(Object.entries(sourceTimes)),
});
const event = (id: string, startAt: string, extra: Partial<EventRecord> = {}): EventRecord => ({
  id,
  title: id,
  startAt,
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...extra,
});
const todo = (id: string, extra: Partial<TodoRecord> = {}): TodoRecord => ({ id, title: id, priority: 'mid', done: false, activity: [], ...extra });

describe('row leads', () => {
  it.each([
    ['a snoozed one says when it was first due', item('a', { state: 'snoozed', fireAt: t('09:30'), snoozeUntil: t('11:30') }), {}, '已推后 · 原定 09:30'],
    ['held in a meeting', item('a', { state: 'quiet_held', heldBy: 'meeting' }), {}, '会议期间先压住'],
    ['held over from yesterday', item('a', { state: 'quiet_held', heldBy: 'carried' }), {}, '昨天没送到,等补发'],
    ['held without a reason reads as quiet hours', item('a', { state: 'quiet_held' }), {}, '勿扰期间先压住'],
    ['pending and already due', item('a', { fireAt: t('09:50') }), {}, '还没响,等补发'],
    ['water', item('a', { kind: 'care_water', fireAt: t('11:00') }), {}, '距上次 2 小时'],
    ['sitting has none', item('a', { kind: 'care_sit', fireAt: t('11:00') }), {}, undefined],
    ['event 15 minutes ahead', item('a', { refId: 'e1', fireAt: t('10:45') }), { 'ev:e1': t('11:00') }, '提前 15 分钟'],
    ['event at its start has none', item('a', { refId: 'e1', fireAt: t('11:00') }), { 'ev:e1': t('11:00') }, undefined],
    ['event two hours ahead', item('a', { refId: 'e1', fireAt: t('11:00') }), { 'ev:e1': t('13:00') }, '提前 2 小时'],
    ['to-do reminded hours before its deadline', item('a', { kind: 'todo', refId: 'i1', fireAt: t('11:00') }), { 'td:i1': t('14:00') }, '截止前 3 小时'],
    ['no source time, no lead', item('a', { refId: 'gone', fireAt: t('11:00') }), {}, undefined],
  ] as const)('%s', (_n, it, sources, want) => expect(leadOf(it, ctx(sources as Record<string, number>))).toBe(want));
});

describe('groups', () => {
  it('a snoozed item due in 90 minutes is upcoming; once its time passed it has rung', () => {
    const snoozed = item('s', { state: 'snoozed', fireAt: t('09:30'), snoozeUntil: NOW + 90 * MIN });
    const g = groupReminders([snoozed], ctx(), []);
    expect(g.soon.map((r) => [r.key, r.lead])).toEqual([['s', '已推后 · 原定 09:30']]);
    const later = groupReminders([snoozed], { ...ctx(), now: NOW + 91 * MIN }, []);
    expect(later.soon).toEqual([]);
    expect(later.past.map((r) => r.key)).toEqual(['s']);
  });

  it('only the next water prompt is listed; the rest of the day and the missed ones sort as they should', () => {
    const items = [
      item('w11', { kind: 'care_water', fireAt: t('11:00') }),
      item('w13', { kind: 'care_water', fireAt: t('13:00') }),
      item('e15', { fireAt: t('15:00') }),
      item('old', { kind: 'todo', fireAt: t('09:00') }),
      item('held', { state: 'quiet_held', heldBy: 'carried', fireAt: t('22:00', '2026-12-15') }),
      item('done', { state: 'done', fireAt: t('08:00') }),
      item('fired', { state: 'fired', fireAt: t('09:40'), firedAt: t('09:40') }),
    ];
    const g = groupReminders(items, ctx(), []);
    expect(g.soon.map((r) => r.key)).toEqual(['w11']);
    expect(g.later.map((r) => r.key)).toEqual(['e15']);
    expect(g.missed.map((r) => r.key)).toEqual(['old', 'held']);
    expect(g.past.map((r) => r.key)).toEqual(['fired', 'done']);
    expect(rowTime(g.missed[1])).toBe('昨天');
  });

  it('tomorrow: events at their lead, a date-only to-do at the reminder time, brief and review at their times', () => {
    const care = { ...CARE_DEFAULTS, brief: true, review: false };
    const rows = tomorrowRows(
      [event('早会', '2026-12-17T09:30:00+08:00', { remindBeforeMin: 0 }), event('复盘', '2026-12-17T16:00:00+08:00')],
      [todo('交周报', { dueAt: '2026-12-17T00:00:00+08:00', allDay: true }), todo('已完成', { dueAt: '2026-12-17T08:00:00+08:00', done: true })],
      care,
      NOW,
    );
    expect(rows.map((r) => [r.key, new Date(r.at).toISOString(), r.lead])).toEqual([
      ['tm-brief', '2026-12-16T23:30:00.000Z', '明天'],
      ['tm-td:交周报', '2026-12-17T01:00:00.000Z', '明天'],
      ['tm-ev:早会', '2026-12-17T01:30:00.000Z', '明天 · 提前 0 分钟'],
      ['tm-ev:复盘', '2026-12-17T07:45:00.000Z', '明天 · 提前 15 分钟'],
    ]);
  });

  it.each([
    ['default quiet hours', {}, '2026-12-17T01:00:00.000Z'],
    ['quiet hours until 10:00', { quietStart: '22:00', quietEnd: '10:00' }, '2026-12-17T02:00:00.000Z'],
  ])('tomorrow: an all-day event rings on its day in the morning, with %s, not the evening before', (_name, quiet, when) => {
    const rows = tomorrowRows([event('生日', '2026-12-17T00:00:00+08:00', { allDay: true, endAt: '2026-12-18T00:00:00+08:00' })], [], { ...CARE_DEFAULTS, brief: false, review: false, ...quiet }, NOW);
    expect(rows.map((r) => [r.key, new Date(r.at).toISOString(), r.lead])).toEqual([['tm-ev:生日', when, '明天']]);
  });

  it('source times come from today\'s occurrences and due to-dos', () => {
    const times = sourceTimesOf([event('e1', '2026-12-16T11:00:00+08:00')], [todo('i1', { dueAt: '2026-12-16T14:00:00+08:00' }), todo('i2')], NOW);
    expect([...times.keys()]).toEqual(['ev:e1', 'td:i1']);
  });
});

describe('reminderStateText', () => {
  it.each([
    [item('a', { state: 'done' }), '已勾掉', 'success'],
    [item('a', { state: 'snoozed', snoozeUntil: t('10:40') }), '10:40 再响', 'warn'],
    [item('a', { state: 'skipped', note: '这次跳过' }), '这次跳过', 'faint'],
    [item('a', { state: 'skipped' }), '已跳过', 'faint'],
    [item('a', { state: 'quiet_held', kind: 'daily_brief', heldBy: 'quiet' }), '勿扰期间先压住(午后就不补了)', 'slot'],
    [item('a', { fireAt: t('11:00') }), '还没到', 'sub'],
    [item('a', { fireAt: t('09:00') }), '还没响,等补发', 'warn'],
    [item('a', { state: 'fired', fireAt: t('07:50'), firedAt: t('08:00'), lateMin: 10, lateReason: 'wake' }), '已过 10 分钟 · 电脑刚唤醒', 'warn'],
    [item('a', { state: 'fired', fireAt: t('09:00'), firedAt: t('09:00') }), '没理', 'line'],
  ] as const)('%#: %s', (it, text, tone) => expect(reminderStateText(it, NOW)).toEqual({ text, tone }));
});

describe('rules', () => {
  const care: CareSettings = { ...CARE_DEFAULTS };
  const items = [
    item('brief', { kind: 'daily_brief', state: 'fired', fireAt: t('07:30') }),
    item('w9', { kind: 'care_water', state: 'fired', fireAt: t('09:00') }),
    item('w11', { kind: 'care_water', fireAt: t('11:00') }),
    item('w13', { kind: 'care_water', fireAt: t('13:00') }),
    item('rev', { kind: 'daily_review', fireAt: t('22:30') }),
  ];

  it('rows: next lines, switches and chips', () => {
    const rows = Object.fromEntries(ruleRows(care, items, NOW, 42).map((r) => [r.key, r]));
    expect(rows.brief.next).toBe('下次 明天 07:30');
    expect(rows.review.next).toBe('下次 今天 22:30');
    expect(rows.water).toMatchObject({ desc: '每 2 小时 · 只在 09:00 – 18:00 之间', next: '下次 11:00 · 今天已 1 次' });
    expect(rows.sit.next).toBeUndefined();
    expect(rows.quiet).toMatchObject({ next: '今晚 23:00 起 · 到 07:00', right: { pick: '23:00 – 07:00' } });
    expect(rows.eventLead.right).toEqual({ pick: '提前 15 分钟' });
    expect(ruleRows({ ...care, defaultRemindMin: 0 }, items, NOW, 0).find((r) => r.key === 'eventLead')!.right).toEqual({ pick: '准点' });
    expect(rows.todoLead.right).toEqual({ pick: '截止当天 09:00' });
    expect(ruleRows({ ...care, careEnabled: false }, items, NOW, 0).find((r) => r.key === 'water')!.right).toEqual({ switch: false, sub: '关' });
  });

  it.each([
    ['water on while care is off turns both on', 'water', { careEnabled: false, water: false }, { careEnabled: true, water: true }],
    ['sit on while care is off turns both on', 'sit', { careEnabled: false, sit: true }, { careEnabled: true, sit: true }],
    ['water off flips only water', 'water', { careEnabled: true, water: true }, { water: false }],
    ['brief flips itself', 'brief', { brief: true }, { brief: false }],
  ] as const)('%s', (_n, key, start, patch) => expect(switchPatch(key, { ...care, ...start })).toEqual(patch));

  it('the today block counts what has rung', () => {
    expect(todayBlock('care_water', items)).toEqual({
      count: 1,
      total: 3,
      percent: 33,
      chips: [
        { id: 'w9', text: '09:00 已响', faint: false },
        { id: 'w11', text: '11:00', faint: true },
        { id: 'w13', text: '13:00', faint: true },
      ],
    });
  });

  it.each([
    ['', 0, 0, '早,你好。今天 0 件事。'],
    ['小林', 3, 2, '早,小林。今天 3 件事,另有待办 2 条。'],
  ])('brief headline for %j', (nick, n, todos, text) => expect(briefHeadline(nick, n, todos)).toBe(text));
});
