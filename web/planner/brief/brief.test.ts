import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EventRecord, TodoRecord } from '../schedule';
import { eveningReview } from './eveningReview';
import { morningBrief } from './morningBrief';

const NOW = new Date('2026-03-10T07:30:00+08:00').getTime();
const iso = (local: string) => new Date(`${local}+08:00`).toISOString();

const event = (id: string, start: string, extra: Partial<EventRecord> = {}): EventRecord => ({
  id,
  title: id,
  startAt: iso(start),
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...extra,
});
const todo = (id: string, extra: Partial<TodoRecord> = {}): TodoRecord => ({
  id,
  title: id,
  priority: 'mid',
  done: false,
  activity: [],
  ...extra,
});

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe('morningBrief', () => {
  it('greets by nickname, or "你好" without one, and says when nothing is planned', () => {
    expect(morningBrief('', [], [])).toEqual({ title: '早,你好。今天没有安排。', body: '' });
    expect(morningBrief('小林', [], []).title).toBe('早,小林。今天没有安排。');
  });

  it('one timed event: its time and title in the title', () => {
    const b = morningBrief('小林', [event('站会', '2026-03-10T09:30:00', { location: '3楼' })], []);
    expect(b.title).toBe('早,小林。今天 1 件事,09:30 站会。');
    expect(b.body).toBe('09:30  站会 · 3楼');
  });

  it('one all-day event only: the count form, the body line labelled "全天"', () => {
    const b = morningBrief('', [event('搬家', '2026-03-10T00:00:00', { allDay: true })], []);
    expect(b.title).toBe('早,你好。今天 1 件事。');
    expect(b.body).toBe('全天  搬家');
  });

  it('five timed events: the earliest in the title, three lines and "还有 2 件"; all-day ones lead the body', () => {
    const events = [
      event('e5', '2026-03-10T16:00:00'),
      event('e2', '2026-03-10T10:00:00'),
      event('e1', '2026-03-10T08:00:00'),
      event('e4', '2026-03-10T14:00:00'),
      event('e3', '2026-03-10T11:00:00'),
    ];
    const b = morningBrief('', events, []);
    expect(b.title).toBe('早,你好。今天 5 件事,最早 08:00 e1。');
    expect(b.body.split('\n')).toEqual(['08:00  e1', '10:00  e2', '11:00  e3', '还有 2 件']);

    const withAllDay = morningBrief('', [...events.slice(0, 1), event('假期', '2026-03-10T00:00:00', { allDay: true })], []);
    expect(withAllDay.title).toBe('早,你好。今天 2 件事,最早 16:00 e5。');
    expect(withAllDay.body.split('\n')).toEqual(['全天  假期', '16:00  e5']);
  });

  it('leaves out other days and skipped occurrences', () => {
    const events = [
      event('昨天', '2026-03-09T09:00:00'),
      event('跳过', '2026-03-01T09:00:00', { repeat: 'daily', skippedOn: ['2026-03-10'] }),
    ];
    expect(morningBrief('', events, []).title).toBe('早,你好。今天没有安排。');
  });

  it.each([
    ['weather and open to-dos', '北京今天晴 3–12°C', [todo('a'), todo('b', { dueAt: iso('2026-04-01T09:00:00') }), todo('c', { done: true })], '北京今天晴 3–12°C · 2 条待办'],
    ['only the weather', '北京今天晴 3–12°C', [], '北京今天晴 3–12°C'],
    ['only open to-dos', '', [todo('a')], '1 条待办'],
  ])('last line with %s', (_, weather, todos, last) => {
    const b = morningBrief('', [event('e1', '2026-03-10T08:00:00')], todos, weather);
    expect(b.body.split('\n')).toEqual(['08:00  e1', last]);
  });
});

describe('eveningReview', () => {
  const today = (hm: string) => iso(`2026-03-10T${hm}:00`);

  it.each([
    ['nothing due', [todo('undated')], '今天没有待办到期。', 0],
    [
      'one done today and two overdue open ones',
      [
        todo('d', { done: true, doneAt: today('10:00'), dueAt: today('09:00') }),
        todo('o1', { dueAt: iso('2026-03-08T09:00:00') }),
        todo('o2', { dueAt: today('23:00') }),
        todo('later', { dueAt: iso('2026-03-11T09:00:00') }),
        todo('doneYesterday', { done: true, doneAt: iso('2026-03-09T10:00:00') }),
      ],
      '今天完成 1/3 项待办。还有 2 条未完成,要顺延到明天吗?',
      2,
    ],
    ['all cleared', [todo('d', { done: true, doneAt: today('08:00') })], '今天完成 1/1 项待办。全部清完,漂亮。', 0],
  ])('%s', (_, todos, text, undone) => {
    expect(eveningReview(todos as TodoRecord[])).toEqual({ text, undone });
  });
});
