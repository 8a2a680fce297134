import { describe, expect, it } from 'vitest';
import { ItemDraftSchema, URL_REFUSAL } from './draft';

const base = { kind: 'event', title: '开会' };

describe('ItemDraftSchema', () => {
  it.each([
    ['minimal', {}],
    ['offset time', { startAt: '2026-01-07T15:00:00+08:00', dueAt: '2026-01-07T07:00:00.000Z' }],
    ['bounds at the limit', { title: 'x'.repeat(200), location: 'x'.repeat(200), note: 'x'.repeat(2000), goalId: 'g'.repeat(64), remindBeforeMin: 1440 }],
    ['upper-case scheme', { url: 'HTTPS://example.org/a' }],
    ['custom rule', { repeat: 'custom', repeatCustom: { unit: 'month', monthDay: -1, every: 52, weekdays: [], until: { kind: 'count', count: 999 } } }],
  ])('accepts %s', (_, over) => {
    expect(ItemDraftSchema.safeParse({ ...base, ...over }).success).toBe(true);
  });

  it.each([
    ['empty title', { title: '' }],
    ['long title', { title: 'x'.repeat(201) }],
    ['unknown kind', { kind: 'note' }],
    ['time without offset', { startAt: '2026-01-07T15:00:00' }],
    ['lead out of range', { remindBeforeMin: 1441 }],
    ['fractional lead', { remindBeforeMin: 1.5 }],
    ['long url', { url: 'https://' + 'x'.repeat(493) }],
    ['month day 0', { repeatCustom: { monthDay: 0, every: 1, weekdays: [], until: { kind: 'forever' } } }],
    ['interval 53', { repeatCustom: { every: 53, weekdays: [], until: { kind: 'forever' } } }],
    ['weekday 7', { repeatCustom: { every: 1, weekdays: [7], until: { kind: 'forever' } } }],
    ['count 1000', { repeatCustom: { every: 1, weekdays: [], until: { kind: 'count', count: 1000 } } }],
  ])('refuses %s', (_, over) => {
    expect(ItemDraftSchema.safeParse({ ...base, ...over }).success).toBe(false);
  });

  it.each(['ftp://x', 'javascript:alert(1)', 'example.org'])('refuses the link %s with its own text', (url) => {
    const r = ItemDraftSchema.safeParse({ ...base, url });
    expect(r.success || r.error.issues[0].message).toBe(URL_REFUSAL);
  });
});
