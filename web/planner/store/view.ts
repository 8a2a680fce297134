// Which day and view the today screen shows; never saved.
import { dayjs } from '../../shell/dates';
import { dayKey } from '../schedule';
import { current, setViewState } from './state';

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
