import { describe, expect, it } from 'vitest';
import { combineDateTimes, endBeforeStart, newEventText, rangeText, readsAsNextDay, shiftedEnd } from './editorTimes';
import { isMeetingLink, isWebLink } from './links';

const at = (local: string) => new Date(local + '+08:00').toISOString();

describe('combineDateTimes', () => {
  it.each([
    ['no end', '09:00', '', { startAt: at('2026-05-06T09:00:00') }],
    ['same day', '09:00', '10:30', { startAt: at('2026-05-06T09:00:00'), endAt: at('2026-05-06T10:30:00') }],
    ['across midnight', '22:00', '01:00', { startAt: at('2026-05-06T22:00:00'), endAt: at('2026-05-07T01:00:00') }, true],
    ['end equal to start stays', '22:00', '22:00', { startAt: at('2026-05-06T22:00:00'), endAt: at('2026-05-06T22:00:00') }],
    ['to midnight', '23:00', '00:00', { startAt: at('2026-05-06T23:00:00'), endAt: at('2026-05-07T00:00:00') }, true],
  ])('%s', (_, start, end, want, nextDay = false) => {
    expect(combineDateTimes('2026-05-06', start, end, nextDay)).toEqual(want);
  });

  it.each([
    // An end before the start is a night only from an afternoon or evening start to a morning end.
    ['22:00', '01:00', true],
    ['23:00', '00:00', true],
    ['13:00', '11:30', true],
    ['18:00', '17:00', false],
    ['10:00', '09:00', false],
    ['09:00', '10:00', false],
    ['22:00', '', false],
  ])('an end typed as %s → %s reads as the next day: %s', (start, end, want) => {
    expect(readsAsNextDay(start, end)).toBe(want);
  });

  it.each([
    ['09:00', '10:00', false, false],
    ['18:00', '17:00', false, true],
    ['22:00', '01:00', true, false],
    ['09:00', '', false, false],
  ])('%s → %s (next day %s) is refused: %s', (start, end, nextDay, want) => {
    expect(endBeforeStart(start, end, nextDay)).toBe(want);
  });

  it.each([
    ['a later start carries the end', '16:00', '18:00', '17:00', false, { end: '19:00', nextDay: false }],
    ['an earlier start too', '16:00', '09:30', '17:00', false, { end: '10:30', nextDay: false }],
    ['past midnight the end is on the next day', '16:00', '23:30', '17:00', false, { end: '00:30', nextDay: true }],
    ['a night moved earlier ends on its own day again', '22:00', '20:00', '01:00', true, { end: '23:00', nextDay: false }],
    ['without an end nothing moves', '16:00', '18:00', '', false, { end: '', nextDay: false }],
  ])('moving the start: %s', (_, before, after, end, nextDay, want) => {
    expect(shiftedEnd(before, after, end, nextDay)).toEqual(want);
  });
});

describe('texts', () => {
  it('range and the new-event toast', () => {
    expect(rangeText(at('2026-05-06T22:00:00'), at('2026-05-07T01:00:00'))).toBe('5月6日 22:00 → 5月7日 01:00');
    expect(rangeText(at('2026-05-06T09:05:00'))).toBe('5月6日 09:05');
    expect(newEventText('新日程', rangeText(at('2026-05-06T09:00:00')))).toBe('已加:新日程  5月6日 09:00');
  });
});

describe('link checks', () => {
  it.each([
    ['https://example.com', true, false],
    ['HTTP://EXAMPLE.COM', true, false],
    ['http://x', true, false],
    ['ftp://example.com', false, false],
    ['example.com', false, false],
    [' https://example.com', false, false],
    ['https://us02web.zoom.us/j/1', true, true],
    ['https://meet.google.com/abc', true, true],
    ['https://teams.microsoft.com/l', true, true],
    ['https://meeting.tencent.com/dm', true, true],
    ['腾讯会议 123', false, true],
    ['https://voovmeeting.com', true, true],
    ['https://acme.webex.com', true, true],
    ['https://vc.feishu.cn/j', true, true],
    ['飞书会议', false, true],
    ['https://meetup.com/group', true, false],
    ['https://docs.example.com/teams', true, false],
  ])('%s', (text, web, meeting) => {
    expect(isWebLink(text)).toBe(web);
    expect(isMeetingLink(text)).toBe(meeting);
  });
});
