import { describe, expect, it } from 'vitest';
import type { GoalRecord } from '../../goals';
import {
  attachableTodos,
  daysLeft,
  daysLeftPlain,
  firstGrapheme,
  goalCountsText,
  goalSections,
  goalTone,
  RING_CIRCUMFERENCE,
  ringOffset,
} from './goalsView';

const NOW = Date.parse('2026-12-16T22:30:00+08:00');
const goal = (id: string, extra: Partial<GoalRecord> = {}): GoalRecord => ({ id, title: id, targetNote: '做到', createdAt: '', ...extra });

describe('firstGrapheme', () => {
  it.each([
    ['', ''],
    ['   ', ''],
    ['  🚀 出发', '🚀'],
    ['🇨🇳', '🇨🇳'],
    ['👨‍👩‍👧 家', '👨‍👩‍👧'],
    ['❤️', '❤️'],
    ['学', '学'],
  ])('%j gives %j', (text, want) => expect(firstGrapheme(text)).toBe(want));

  it('without segmentation falls back to the first code point, never half a surrogate pair', () => {
    const intl = Intl as { Segmenter?: unknown };
    const saved = intl.Segmenter;
    intl.Segmenter = undefined;
    try {
      expect(firstGrapheme('🇨🇳')).toBe('🇨');
      expect(firstGrapheme('😀x')).toBe('😀');
    } finally {
      intl.Segmenter = saved;
    }
  });
});

describe('days left and tone', () => {
  it.each([
    ['2026-12-19', 3, '还有 3 天', 'near'],
    ['2026-12-16T08:00:00+08:00', 0, '今天到期', 'today'],
    ['2026-12-15', -1, '1 天前就该完成', 'over'],
    ['2026-11-16', -30, '30 天前就该完成', 'over'],
  ])('target %s: %d days, %s, tone %s', (targetAt, days, text, tone) => {
    expect(daysLeft(targetAt, NOW)).toBe(days);
    expect(daysLeftPlain(days)).toBe(text);
    expect(goalTone({ targetAt }, null, NOW)).toBe(tone);
  });

  it('a reached goal is done whatever its date; no date means no tone', () => {
    expect(goalTone({ targetAt: '2026-12-01' }, 'marked', NOW)).toBe('done');
    expect(goalTone({ targetAt: '2026-12-01' }, 'all-linked', NOW)).toBe('done');
    expect(goalTone({}, null, NOW)).toBeNull();
    expect(goalTone({ targetAt: 'not a date' }, null, NOW)).toBeNull();
  });
});

describe('sections', () => {
  const todos = [
    { id: 't1', goalId: 'gA', done: true },
    { id: 't2', goalId: 'gA', done: true },
    { id: 't3', goalId: 'gB', done: false },
    { id: 't4', done: false },
    { id: 't5', done: true },
    { id: 't6', goalId: 'gB', done: true },
  ];
  const goals = [
    goal('gA'),
    goal('gB', { manualRank: 1 }),
    goal('gC', { manualRank: 0 }),
    goal('gD', { doneAt: '2026-12-01T00:00:00Z' }),
    goal('gE', { archivedAt: '2026-12-01T00:00:00Z' }),
    goal('gF'),
  ];

  it('open goals by rank then store order; reached ones by all-linked or a mark; archived hidden', () => {
    const s = goalSections(goals, todos);
    expect(s.open.map((v) => v.goal.id)).toEqual(['gC', 'gB', 'gF']);
    expect(s.reached.map((v) => [v.goal.id, v.state])).toEqual([
      ['gA', 'all-linked'],
      ['gD', 'marked'],
    ]);
    expect(s.open[1]).toMatchObject({ done: 1, total: 2 });
  });

  it('the attach list leaves out done to-dos and to-dos linked to any goal', () => {
    expect(attachableTodos(todos).map((t) => t.id)).toEqual(['t4']);
  });

  it.each([
    [2, 0, '2 个在追'],
    [0, 3, '0 个在追 · 3 个达成'],
  ])('counts %d and %d', (o, r, text) => expect(goalCountsText(o, r)).toBe(text));

  it.each([
    [1, 4, 0.75],
    [0, 4, 1],
    [4, 4, 0],
    [0, 0, 1],
  ])('ring of %d / %d hides %d of the circle', (f, t, share) => expect(ringOffset(f, t)).toBeCloseTo(RING_CIRCUMFERENCE * share, 6));
});
