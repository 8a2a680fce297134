// The today screen's sizes and the rules that place its columns.
import { dayjs } from '../../../shell/dates';
import type { DateLike } from '../../schedule';
import { defaultLeadMinutes } from '../../schedule';

export const DETAIL_COLUMN_W = 424;
export const DETAIL_OVERLAY_W = 360;
export const CHAT_MIN_W = 320;
export const CHAT_MAX_W = 560;
export const MAIN_MIN_W = 380;
export const RAIL_W = 56;
export const CHAT_DEFAULT_W = 424;
/** A double click on the handle: a little narrower than the first start. */
export const CHAT_RESET_W = 340;
export const CHAT_COLLAPSED_W = 46;
export const CHAT_AUTO_COLLAPSE_BELOW = 800;
export const CHAT_WIDTH_KEY = 'mivo:chatWidth';

export type DetailPlacement = 'column' | 'overlay' | 'page';

export function detailPlacement(windowWidth: number): DetailPlacement {
  if (windowWidth >= 1400) return 'column';
  if (windowWidth >= 1100) return 'overlay';
  return 'page';
}

/**
 * The chat width after the handle moved `dx` px (dragging left widens the chat): at least 320, at
 * most 560 and the room the rail, the detail column and the main column's minimum leave.
 */
export function chatWidthAfter(width: number, dx: number, windowWidth: number, detailWidth: number): number {
  const room = Math.max(CHAT_MIN_W, windowWidth - RAIL_W - detailWidth - MAIN_MIN_W);
  const max = Math.min(CHAT_MAX_W, room);
  return Math.round(Math.max(CHAT_MIN_W, Math.min(max, width - dx)));
}

/** The stored chat width; missing, zero or unreadable gives the first-start width. */
export function readChatWidth(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): number {
  try {
    const n = Number(storage?.getItem(CHAT_WIDTH_KEY));
    return Number.isFinite(n) && n > 0 ? n : CHAT_DEFAULT_W;
  } catch {
    return CHAT_DEFAULT_W;
  }
}

export function writeChatWidth(width: number, storage: Pick<Storage, 'setItem'> | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(CHAT_WIDTH_KEY, String(width));
  } catch {
    // A full or blocked storage only loses the width for the next start.
  }
}

/** The next whole hour after now; on another day, that hour on the given day. */
export function nextWholeHour(day: DateLike, now: DateLike = dayjs()): string {
  const next = dayjs(now).add(1, 'hour').startOf('hour');
  const d = dayjs(day);
  if (d.isSame(dayjs(now), 'day')) return next.toISOString();
  return d.startOf('day').hour(next.hour()).toISOString();
}

export interface NewEventItem {
  id: 'new';
  title: string;
  startAt: string;
  endAt: string;
  remindBeforeMin: number;
  repeat: 'none';
  activity: [];
}

/** A new event at `at`, one hour long unless an end is given, with the default lead. */
export function newEventTemplate(at: DateLike, endAt?: DateLike): NewEventItem {
  const start = dayjs(at);
  return {
    id: 'new',
    title: '',
    startAt: start.toISOString(),
    endAt: (endAt ? dayjs(endAt) : start.add(1, 'hour')).toISOString(),
    remindBeforeMin: defaultLeadMinutes(),
    repeat: 'none',
    activity: [],
  };
}
