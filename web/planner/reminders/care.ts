// The reminder and care settings under "care", and the other keys the reminders store writes.
import { isFlag, isText, isWholeNumber, keepTyped, type Check } from '../../shell/store/storedShape';

export interface CareSettings {
  /** Master switch of the care prompts (water and sitting). */
  careEnabled: boolean;
  water: boolean;
  sit: boolean;
  brief: boolean;
  review: boolean;
  briefTime: string;
  reviewTime: string;
  quietStart: string;
  /** Before the start means the quiet span wraps midnight. */
  quietEnd: string;
  /** Hold to-do reminders and silence care prompts while an event is running. */
  meeting: boolean;
  /** City of the weather line; empty means no weather. */
  city: string;
  /** Default lead of new events, minutes. */
  defaultRemindMin: number;
  /** Reminder time of to-dos due on a day without a time. */
  todoRemindTime: string;
  waterEveryH: number;
  sitEveryMin: number;
}

export const CARE_DEFAULTS: Readonly<CareSettings> = Object.freeze({
  careEnabled: true,
  water: true,
  sit: false,
  brief: true,
  review: true,
  briefTime: '07:30',
  reviewTime: '22:30',
  quietStart: '23:00',
  quietEnd: '07:00',
  meeting: true,
  city: '',
  defaultRemindMin: 15,
  todoRemindTime: '09:00',
  waterEveryH: 2,
  sitEveryMin: 90,
});

export const CARE_KEY = 'care';
/** Epoch ms at which a pause ends; 0 when not paused. */
export const PAUSE_KEY = 'reminderPause';
export const dayListKey = (day: string) => `reminders:${day}`;

const time: Check = (v) => typeof v === 'string' && /^\d{1,2}:\d{2}$/.test(v);
const quietTime: Check = (v) => v === '' || time(v);
const minutes: Check = (v) => isWholeNumber(v) && (v as number) >= 0;
const positive: Check = (v) => isWholeNumber(v) && (v as number) > 0;

/** What each stored field must be; one that is not takes its default. */
export const CARE_CHECKS: Readonly<Record<keyof CareSettings, Check>> = Object.freeze({
  careEnabled: isFlag,
  water: isFlag,
  sit: isFlag,
  brief: isFlag,
  review: isFlag,
  briefTime: time,
  reviewTime: time,
  // Empty quiet bounds mean no quiet hours on that side.
  quietStart: quietTime,
  quietEnd: quietTime,
  meeting: isFlag,
  city: isText,
  defaultRemindMin: minutes,
  todoRemindTime: time,
  waterEveryH: positive,
  sitEveryMin: positive,
});

/** A stored object over the defaults: every field it lacks, or holds with the wrong type, takes its default. */
export function mergeCare(stored: unknown): CareSettings {
  const care: CareSettings = { ...CARE_DEFAULTS };
  for (const [key, value] of Object.entries(keepTyped('reminders', CARE_KEY, stored, CARE_CHECKS))) {
    if (key in CARE_DEFAULTS && value !== undefined && value !== null) (care as unknown as Record<string, unknown>)[key] = value;
  }
  return care;
}
