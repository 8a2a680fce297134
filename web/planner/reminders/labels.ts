// Small pure helpers the engine and the reminders screen share: the lateness label, the water
// prompt hours and the day keys examined for carry-over.
import { dayjs } from '../../shell/dates';
import { dayKey } from '../schedule';
import {
  CARE_FIRST_HOUR,
  CARE_LAST_HOUR,
  CARRY_DAYS,
  LATE_AFTER_MS,
  type LateReason,
  type ReminderItem,
} from './items';

const LATE_SUFFIX: Record<LateReason, string> = {
  wake: ' · 电脑刚唤醒',
  quiet: ' · 勿扰结束后补的',
  meeting: ' · 会议结束后补的',
  paused: ' · 暂停结束后补的',
  carried: ' · 昨天没送到',
};

/** How late a fired item came, e.g. "已过 10 分钟 · 电脑刚唤醒"; undefined when it was on time. */
export function lateLabel(
  item: Pick<ReminderItem, 'fireAt' | 'firedAt' | 'lateMin' | 'lateReason'>,
): string | undefined {
  const lateness = item.firedAt !== undefined ? item.firedAt - item.fireAt : 0;
  if (!item.lateMin && !item.lateReason && !(lateness > LATE_AFTER_MS)) return undefined;
  const minutes = item.lateMin ? item.lateMin : Math.round(lateness / 60_000);
  const amount = minutes >= 60 ? `${Math.floor(minutes / 60)} 小时` : `${minutes} 分钟`;
  const suffix = item.lateReason ? LATE_SUFFIX[item.lateReason] ?? '' : '';
  return minutes > 0 ? `已过 ${amount}${suffix}` : `补发${suffix}`;
}

/** Hours of the water prompts between the first and last care hour, both included. */
export function waterHours(everyH: number): number[] {
  const rounded = Math.round(everyH);
  const step = Number.isFinite(rounded) ? Math.max(1, rounded) : 1;
  const hours: number[] = [];
  for (let h = CARE_FIRST_HOUR; h <= CARE_LAST_HOUR; h += step) hours.push(h);
  return hours;
}

/** Today's key and the keys of the days that carry-over looks at, today first. */
export function recentDayKeys(now: number): string[] {
  const today = dayjs(now);
  return Array.from({ length: CARRY_DAYS + 1 }, (_, i) => dayKey(today.subtract(i, 'day')));
}
