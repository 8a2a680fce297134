// The settings screen's sections and the choices its rows offer.
import type { SettingsFocus } from '../../shell/prefs/appStore';

export type SectionKey = 'general' | 'reminders' | 'connect' | 'ai' | 'account' | 'about';

export interface Section {
  key: SectionKey;
  label: string;
  icon: string;
}

export const SETTINGS_SECTIONS: readonly Section[] = [
  { key: 'general', label: '通用', icon: 'keyboard' },
  { key: 'reminders', label: '提醒', icon: 'bell-ring' },
  { key: 'connect', label: '连接', icon: 'cable' },
  { key: 'ai', label: 'AI 与隐私', icon: 'shield-check' },
  { key: 'account', label: '账号与订阅', icon: 'circle-user' },
  { key: 'about', label: '关于', icon: 'info' },
];

/** Where the screen opens: the account page when the rail's sync button sent the user, else general. */
export const startSection = (focus: SettingsFocus): SectionKey => (focus === 'sync' ? 'account' : 'general');

export const NICKNAME_MAX = 12;
export const CITY_MAX = 20;

export interface Choice<V> {
  v: V;
  label: string;
  icon?: string;
}

export const REMIND_LEAD_CHOICES: Choice<string>[] = [
  { v: '0', label: '准点响' },
  ...[5, 10, 15, 30, 60].map((n) => ({ v: String(n), label: `提前 ${n} 分钟` })),
];
export const WATER_CHOICES: Choice<string>[] = [1, 2, 3, 4].map((n) => ({ v: String(n), label: `每 ${n} 小时` }));
export const SIT_CHOICES: Choice<string>[] = [45, 60, 90, 120].map((n) => ({ v: String(n), label: `${n} 分钟` }));

/** A value held by a dropdown that is not among its choices still shows, as its own entry. */
export function withCurrent(choices: Choice<string>[], value: number, label: (n: number) => string): Choice<string>[] {
  return choices.some((c) => c.v === String(value)) ? choices : [...choices, { v: String(value), label: label(value) }];
}

/** Cuts typed text to a limit counted in characters (not UTF-16 units). */
export function cutTo(text: string, max: number): string {
  const chars = [...text];
  return chars.length > max ? chars.slice(0, max).join('') : text;
}

/** "HH:mm" of an epoch millisecond in the local zone. */
export function hhmm(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

/** The pause row's button: while paused, its end and "恢复"; else the one-hour pause. */
export function pauseButton(pausedUntil: number, now: number): { paused: boolean; label: string } {
  if (pausedUntil > now) return { paused: true, label: '已暂停至 ' + hhmm(pausedUntil) + ' · 恢复' };
  return { paused: false, label: '暂停 1 小时' };
}
