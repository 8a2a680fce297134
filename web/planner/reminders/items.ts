// One reminder of one day: its kinds, states, hold reasons, id forms, and the constants and
// texts the engine and the reminders screen share.
import { isNumber, isText, oneOf, optional, recordWith } from '../../shell/store/storedShape';

export type ReminderKind = 'event' | 'todo' | 'daily_brief' | 'daily_review' | 'care_water' | 'care_sit';
export type ReminderState = 'pending' | 'fired' | 'snoozed' | 'quiet_held' | 'done' | 'skipped';
export type HoldReason = 'quiet' | 'paused' | 'meeting' | 'carried';
export type LateReason = 'wake' | 'quiet' | 'meeting' | 'paused' | 'carried';

export interface ReminderItem {
  /** Unique within a day's list; a carried item keeps the id of the day that made it. */
  id: string;
  kind: ReminderKind;
  /** The event's or to-do's id. */
  refId?: string;
  title: string;
  location?: string;
  fireAt: number;
  /** Start of the event or due time of the to-do: what "the time changed" is measured on. */
  at?: number;
  state: ReminderState;
  /** Only meaningful while `state` is "quiet_held". */
  heldBy?: HoldReason;
  carried?: boolean;
  note?: string;
  firedAt?: number;
  lateMin?: number;
  lateReason?: LateReason;
  snoozeUntil?: number;
  snoozeCount?: number;
  /** The reminder of an all-day event: its time reads "全天", not the nominal 00:00. */
  allDay?: boolean;
}

const KINDS: readonly ReminderKind[] = ['event', 'todo', 'daily_brief', 'daily_review', 'care_water', 'care_sit'];
const STATES: readonly ReminderState[] = ['pending', 'fired', 'snoozed', 'quiet_held', 'done', 'skipped'];

/** A stored day-list entry the engine can work with: the members it reads have their types. */
export const isStoredReminder = recordWith({
  id: isText,
  kind: oneOf(...KINDS),
  title: isText,
  fireAt: isNumber,
  state: oneOf(...STATES),
  refId: optional(isText),
  at: optional(isNumber),
  snoozeUntil: optional(isNumber),
  firedAt: optional(isNumber),
});

/** What synchronisation carries of an event or to-do reminder. */
export interface ReminderStateRecord {
  id: string;
  kind: 'event' | 'todo';
  refId: string;
  state?: 'done' | 'skipped' | 'snoozed';
  snoozeUntil?: number;
  note?: string;
}

export const CARE_KINDS: readonly ReminderKind[] = ['care_water', 'care_sit'];
export const isCareKind = (kind: ReminderKind): boolean => CARE_KINDS.includes(kind);

export const LATE_AFTER_MS = 120_000;
export const CATCH_UP_MS = 120_000;
export const CARE_STALE_MS = 1_800_000;
export const CARRY_DAYS = 3;
export const CARE_FIRST_HOUR = 9;
export const CARE_LAST_HOUR = 18;
/** After this minute of the day a missed morning brief is no longer delivered. */
export const NOON_MINUTE = 720;
/** Assumed length of an event occurrence without an end. */
export const MEETING_DEFAULT_MIN = 30;

export const BRIEF_TITLE = '早安简报';
export const REVIEW_TITLE = '晚间回顾';
export const WATER_TITLE = '喝水,顺便起来走两步';
export const SIT_TITLE = '坐了挺久了,起身活动一下';
export const EVENT_NOTIFY_TITLE = '日程提醒';
export const SUMMARY_TITLE = 'Mivo';
/** Stands where an all-day event's time would. */
export const ALL_DAY_LABEL = '全天';

/** Note of an item released from a hold. */
export const CATCH_UP_NOTE: Record<HoldReason, string> = {
  meeting: '会议后补发',
  paused: '暂停后补发',
  carried: '昨天没送到',
  quiet: '勿扰补发',
};

/** Start of a release summary. */
export const HOLD_PERIOD_LABEL: Record<Exclude<HoldReason, 'carried'>, string> = {
  meeting: '会议期间',
  paused: '暂停期间',
  quiet: '勿扰时段里',
};

/** Between the lines of a notification body. */
export const LINE_SEP = '\n';

export const NOTE_CARRIED_AWAY = '已结转到次日';
export const NOTE_SOURCE_GONE = '已经不用提醒了';
export const NOTE_BRIEF_TOO_LATE = '今天的简报已经过了时候';
export const NOTE_NOT_MADE_UP = '过了就不补了';
export const NOTE_QUIET_SKIPPED = '勿扰时段,过了不补';
export const NOTE_MEETING_SILENCED = '会议中已静默';
export const NOTE_NOT_TODAY = '今天不再提醒';
export const NOTE_DISMISSED = '已收起';
export const NOTE_SKIP_ONCE = '这次跳过';

export const eventReminderId = (eventId: string, day: string) => `ev:${eventId}:${day}`;
export const todoReminderId = (todoId: string, day: string) => `td:${todoId}:${day}`;
export const briefReminderId = (day: string) => `brief:${day}`;
export const reviewReminderId = (day: string) => `review:${day}`;
export const waterReminderId = (day: string, hour: number) => `water:${day}:${hour}`;
export const sitReminderId = (day: string, epochMinute: number) => `sit:${day}:${epochMinute}`;

/** When the item is next due: the snooze end if there is one, else its own time. */
export function reminderDueAt(item: Pick<ReminderItem, 'fireAt' | 'snoozeUntil'>): number {
  return item.snoozeUntil ?? item.fireAt;
}

/** Items held before the reason was recorded were held by quiet hours. */
export function holdReasonOf(heldBy: HoldReason | undefined): HoldReason {
  return heldBy ?? 'quiet';
}
