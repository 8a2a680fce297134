import { describe, expect, it } from 'vitest';
import { dayjs } from '../../../shell/dates';
import { CHAT_WIDTH_KEY, chatWidthAfter, detailPlacement, newEventTemplate, nextWholeHour, readChatWidth } from './todayLayout';

describe('chatWidthAfter', () => {
  it.each([
    // width, dx, window, detail column, result
    [424, -50, 1500, 0, 474],
    [424, 50, 1500, 0, 374],
    [424, 200, 1500, 0, 320],
    [500, -300, 1500, 0, 560],
    // 1000 − 56 − 380 = 564 of room: the 560 limit holds.
    [500, -100, 1000, 0, 560],
    // A 424 px detail column at 1500 leaves 1500 − 56 − 424 − 380 = 640: still 560.
    [500, -100, 1500, 424, 560],
    // At 1400 with the column the room is 540.
    [500, -100, 1400, 424, 540],
    // No room at all still leaves the chat its 320.
    [424, -100, 900, 424, 320],
    [400.4, 0.2, 1500, 0, 400],
  ])('%d px moved %d at %d (detail %d) → %d', (w, dx, win, det, want) => {
    expect(chatWidthAfter(w, dx, win, det)).toBe(want);
  });
});

describe('detail placement', () => {
  it.each([
    [1500, 'column'],
    [1400, 'column'],
    [1399, 'overlay'],
    [1280, 'overlay'],
    [1100, 'overlay'],
    [1099, 'page'],
    [1050, 'page'],
    [790, 'page'],
  ] as const)('%d px: %s', (w, want) => expect(detailPlacement(w)).toBe(want));
});

describe('nextWholeHour', () => {
  it.each([
    ['today at 14:20', '2026-03-11', '2026-03-11T14:20', '2026-03-11T15:00'],
    ['today on the hour', '2026-03-11', '2026-03-11T14:00', '2026-03-11T15:00'],
    ['late evening runs into tomorrow', '2026-03-11', '2026-03-11T23:30:15', '2026-03-12T00:00'],
    ['another day takes that hour on it', '2026-03-14', '2026-03-11T14:20:33.120', '2026-03-14T15:00'],
  ])('%s', (_n, day, now, want) => {
    expect(nextWholeHour(day, now)).toBe(dayjs(want).toISOString());
  });
});

describe('chat width storage and the new-event template', () => {
  const store = (v: string | null) => ({ getItem: (k: string) => (k === CHAT_WIDTH_KEY ? v : null) });
  it.each([
    [null, 424],
    ['0', 424],
    ['abc', 424],
    ['388', 388],
  ])('stored %s → %d', (v, want) => expect(readChatWidth(store(v))).toBe(want));

  it('is one hour long at the given time with the default lead', () => {
    const at = dayjs('2026-03-11T15:00').toISOString();
    expect(newEventTemplate(at)).toEqual({
      id: 'new',
      title: '',
      startAt: at,
      endAt: dayjs('2026-03-11T16:00').toISOString(),
      remindBeforeMin: 15,
      repeat: 'none',
      activity: [],
    });
  });
});
