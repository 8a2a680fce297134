import { describe, expect, it } from 'vitest';
import type { EventRecord, TodoRecord } from '../schedule';
import { dayAgendaByPeriod } from './agenda';

const at = (local: string) => new Date(local + '+08:00').toISOString();
const ev = (id: string, start: string, end?: string, over: Partial<EventRecord> = {}): EventRecord => ({
  id,
  title: id,
  startAt: at(start),
  endAt: end ? at(end) : undefined,
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...over,
});
const td = (id: string, due: string | undefined, over: Partial<TodoRecord> = {}): TodoRecord => ({
  id,
  title: id,
  dueAt: due ? at(due) : undefined,
  priority: 'mid',
  done: false,
  activity: [],
  ...over,
});

describe('dayAgendaByPeriod', () => {
  const events = [
    ev('late', '2026-05-06T19:00:00'),
    ev('standup', '2026-04-01T09:30:00', '2026-04-01T10:00:00', { repeat: 'weekdays', location: '3 楼' }),
    ev('lunch', '2026-05-06T12:00:00', '2026-05-06T13:00:00'),
    ev('other-day', '2026-05-07T09:00:00'),
  ];
  const todos = [
    td('report', '2026-05-06T17:59:00', { priority: 'high' }),
    td('allday', '2026-05-06T00:00:00', { allDay: true, priority: 'low' }),
    td('done', '2026-05-06T08:00:00', { done: true }),
    td('undated', undefined),
    td('tomorrow', '2026-05-07T08:00:00'),
  ];
  const now = Date.parse(at('2026-05-06T12:30:00'));
  const a = dayAgendaByPeriod(events, todos, '2026-05-06', now);

  it('sorts by start and splits at 12:00 and 18:00', () => {
    expect(a.上午.map((r) => r.id)).toEqual(['allday', 'standup']);
    expect(a.下午.map((r) => r.id)).toEqual(['lunch', 'report']);
    expect(a.晚上.map((r) => r.id)).toEqual(['late']);
  });

  it('fills the rows', () => {
    expect(a.上午[1]).toEqual({
      kind: 'event', id: 'standup', title: 'standup', time: '09:30', startMin: 570, endMin: 600, location: '3 楼', ongoing: false, past: true, repeatCopy: '工作日',
    });
    expect(a.下午[0]).toMatchObject({ ongoing: true, past: false, endMin: 780 });
    expect(a.下午[1]).toEqual({ kind: 'todo', id: 'report', todoRefId: 'report', title: 'report', time: '17:59', startMin: 1079, ongoing: false, past: false, priority: '高' });
    expect(a.上午[0]).toMatchObject({ time: '00:00', past: true, priority: undefined });
    expect(a.晚上[0]).toMatchObject({ past: false, endMin: undefined, repeatCopy: undefined });
  });
});
