// The user's preferences: their keys, defaults and the one stored document "prefs".
import { isFlag, isText, oneOf, type Check } from '../store/storedShape';

export type Appearance = 'light' | 'dark' | 'system';
export type StartView = 'today' | 'reminders';
export type MiniPos = 'top' | 'center';
export type WeekStart = 0 | 1;
export type ReplyLang = 'zh' | 'en';

export interface Prefs {
  nickname: string;
  ftuDone: boolean;
  appearance: Appearance;
  autostart: boolean;
  hotkey: string;
  quotaHintDay: string;
  quotaTrackDay: string;
  todayPanelOpen: boolean;
  startView: StartView;
  miniAutoHide: boolean;
  miniPos: MiniPos;
  weekStart: WeekStart;
  focusOnDue: boolean;
  replyLang: ReplyLang;
  privacyMode: boolean;
  devVerbose: boolean;
  everEntered: boolean;
  everLoggedIn: boolean;
  zeroBannerClosed: boolean;
  inviteClosed: boolean;
  syncEnabled: boolean;
  /** The sync switch remembered while privacy mode keeps sync off on a phone; absent otherwise. */
  syncEnabledBeforePrivacy?: boolean;
}

export const DEFAULT_HOTKEY = 'Alt+Space';

export const PREF_DEFAULTS: Readonly<Required<Omit<Prefs, 'syncEnabledBeforePrivacy'>>> = Object.freeze({
  nickname: '',
  ftuDone: false,
  appearance: 'light',
  autostart: true,
  hotkey: DEFAULT_HOTKEY,
  quotaHintDay: '',
  quotaTrackDay: '',
  todayPanelOpen: true,
  startView: 'today',
  miniAutoHide: true,
  miniPos: 'top',
  weekStart: 1,
  focusOnDue: true,
  replyLang: 'zh',
  privacyMode: false,
  devVerbose: false,
  everEntered: false,
  everLoggedIn: false,
  zeroBannerClosed: false,
  inviteClosed: false,
  syncEnabled: false,
});

/** What each stored member must be; one that is not takes its default at hydration. */
export const PREF_CHECKS: Readonly<Record<keyof Prefs, Check>> = Object.freeze({
  nickname: isText,
  ftuDone: isFlag,
  appearance: oneOf('light', 'dark', 'system'),
  autostart: isFlag,
  hotkey: isText,
  quotaHintDay: isText,
  quotaTrackDay: isText,
  todayPanelOpen: isFlag,
  startView: oneOf('today', 'reminders'),
  miniAutoHide: isFlag,
  miniPos: oneOf('top', 'center'),
  weekStart: oneOf(0, 1),
  focusOnDue: isFlag,
  replyLang: oneOf('zh', 'en'),
  privacyMode: isFlag,
  devVerbose: isFlag,
  everEntered: isFlag,
  everLoggedIn: isFlag,
  zeroBannerClosed: isFlag,
  inviteClosed: isFlag,
  syncEnabled: isFlag,
  syncEnabledBeforePrivacy: isFlag,
});

/** The members of the stored document, in the order they are written. */
export const PREF_KEYS = [
  'nickname',
  'ftuDone',
  'appearance',
  'autostart',
  'hotkey',
  'quotaHintDay',
  'quotaTrackDay',
  'todayPanelOpen',
  'startView',
  'miniAutoHide',
  'miniPos',
  'weekStart',
  'focusOnDue',
  'privacyMode',
  'replyLang',
  'devVerbose',
  'everEntered',
  'everLoggedIn',
  'zeroBannerClosed',
  'inviteClosed',
  'syncEnabled',
  'syncEnabledBeforePrivacy',
] as const satisfies readonly (keyof Prefs)[];

export const PREFS_KEY = 'prefs';

/**
 * The whole document as written: exactly the preference members in their fixed order, nothing
 * else (members taken over from an older document are not written back), and
 * `syncEnabledBeforePrivacy` only while it has a value.
 */
export function buildPrefsDocument(state: Prefs): Record<string, unknown> {
  const doc: Record<string, unknown> = {};
  for (const key of PREF_KEYS) {
    const value = state[key];
    if (key === 'syncEnabledBeforePrivacy' && (value === undefined || value === null)) continue;
    doc[key] = value;
  }
  return doc;
}
