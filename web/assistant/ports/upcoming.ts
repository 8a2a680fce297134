// The near schedule as the assistant sees it: occurrences expanded day by day for the first weeks,
// events after that as stored, and whether a repeating event recurs beyond what was expanded.
import { dayjs } from '../../shell/dates';
import { occurrencesOn, type EventRecord, type TodoRecord } from '../../planner/schedule';
import { eventView, todoView } from './views';
import type { UpcomingList } from './types';

export const EXPAND_DAYS_MAX = 62;
export const TRUNCATION_LOOK_DAYS = 380;

const isRepeating = (e: EventRecord) => !!e.repeat && e.repeat !== 'none';

export function listUpcoming(events: readonly EventRecord[], todos: readonly TodoRecord[], days: number, now: number): UpcomingList {
  const want = Number.isFinite(days) ? Math.max(0, Math.floor(days)) : 0;
  const horizon = Math.min(want, EXPAND_DAYS_MAX);
  const today = dayjs(now).startOf('day');
  const list = [];
  for (let d = 0; d < horizon; d++) {
    for (const o of occurrencesOn(events as EventRecord[], today.add(d, 'day'))) list.push(eventView(o.event, o));
  }
  if (want > horizon) {
    const from = today.add(horizon, 'day').valueOf();
    const to = today.add(want, 'day').valueOf();
    for (const e of events) {
      const at = Date.parse(e.startAt);
      if (at >= from && at < to) list.push(eventView(e));
    }
  }
  list.sort((a, b) => Date.parse(a.startAt) - Date.parse(b.startAt));

  let truncated = false;
  const repeating = events.filter(isRepeating);
  if (want > horizon && repeating.length > 0) {
    const last = Math.min(want, horizon + TRUNCATION_LOOK_DAYS);
    for (let d = horizon; d < last && !truncated; d++) {
      truncated = occurrencesOn(repeating, today.add(d, 'day')).length > 0;
    }
  }
  return { events: list, todos: todos.filter((t) => !t.done).map(todoView), horizonDays: horizon, truncated };
}
