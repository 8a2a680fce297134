import { describe, expect, it } from 'vitest';
import { splitReminderAction } from './reminderAction';

describe('splitReminderAction', () => {
  it.each([
    ['done|td:i123', { action: 'done', id: 'td:i123' }],
    ['snooze|ev:i1|2026-12-15', { action: 'snooze', id: 'ev:i1|2026-12-15' }],
    ['postpone|a||b|', { action: 'postpone', id: 'a||b|' }],
    ['|ev:i9', { action: 'open', id: 'ev:i9' }],
    ['||', { action: 'open', id: '|' }],
    ['done', null],
    ['done|', null],
    ['', null],
    [null, null],
  ])('%j', (payload, expected) => {
    expect(splitReminderAction(payload)).toEqual(expected);
  });
});
