// Which day and view the today screen shows; never saved.
import { dayjs } from '../../shell/dates';
import { dayKey } from '../schedule';
import { current, setViewState } from './state';

/** How often a shown today screen looks whether the day has changed under it. */
export const DAY_CHECK_MS = 30_000;

/** Today's key as the anchor last knew it: an anchor on that day is "today" and moves on with it. */
let knownToday = dayKey(new Date());

export function setAnchor(key: string): void {
  setViewState({ anchor: key });
}

export function setView(view: string): void {
  setViewState({ view });
}

/** 0 goes back to today; otherwise n months, weeks or days, by the view. */
export function shiftAnchor(n: number): void {
  if (n === 0) return setAnchor(dayKey(new Date()));
  const { anchor, view } = current();
  const unit = view === 'month' ? 'month' : view === 'week' ? 'week' : 'day';
  setAnchor(dayKey(dayjs(anchor).add(n, unit)));
}

/**
 * Past midnight (or on waking from sleep) an anchor that stood on today moves to the new today, so
 * the screen, its lists and a new event's date follow the clock; a day the user went to stays.
 */
export function followDayChange(now: Date = new Date()): void {
  const today = dayKey(now);
  if (today === knownToday) return;
  const was = knownToday;
  knownToday = today;
  if (current().anchor === was) setAnchor(today);
}

/**
 * Checks the day now, then on a coarse timer and whenever the page is seen again (timers sleep with
 * a suspended machine or a hidden page). Answers the function that stops watching.
 */
export function watchDayChange(periodMs: number = DAY_CHECK_MS): () => void {
  const check = () => followDayChange();
  check();
  const timer = setInterval(check, periodMs);
  const seen = () => {
    if (document.visibilityState === 'visible') check();
  };
  document.addEventListener('visibilitychange', seen);
  window.addEventListener('focus', check);
  return () => {
    clearInterval(timer);
    document.removeEventListener('visibilitychange', seen);
    window.removeEventListener('focus', check);
  };
}
