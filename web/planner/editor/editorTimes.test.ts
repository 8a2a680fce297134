import { describe, expect, it } from 'vitest';
import { combineDateTimes, newEventText, rangeText } from './editorTimes';
import { isMeetingLink, isWebLink } from './links';

const at = (local: string) => new Date(local + '+08:00').toISOString();

describe('combineDateTimes', () => {
  it.each([
    ['no end', '09:00', '', { startAt: at('2026-05-06T09:00:00') }],
    ['same day', '09:00', '10:30', { startAt: at('2026-05-06T09:00:00'), endAt: at('2026-05-06T10:30:00') }],
    ['across midnight', '22:00', '01:00', { startAt: at('2026-05-06T22:00:00'), endAt: at('2026-05-07T01:00:00') }],
    ['end equal to start stays', '22:00', '22:00', { startAt: at('2026-05-06T22:00:00'), endAt: at('2026-05-06T22:00:00') }],
    ['to midnight', '23:00', '00:00', { startAt: at('2026-05-06T23:00:00'), endAt: at('2026-05-07T00:00:00') }],
  ])('%s', (_, start, end, want) => {
    expect(combineDateTimes('2026-05-06', start, end)).toEqual(want);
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
