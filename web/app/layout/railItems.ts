import type { IconName } from '../../shell/ui/icons';

export interface NavItem {
  key: string;
  label: string;
  icon: IconName;
}

export const RAIL_ITEMS: readonly NavItem[] = [
  { key: 'today', label: '今天', icon: 'calendar-check' },
  { key: 'focus', label: '专注', icon: 'clock' },
  { key: 'goals', label: '目标', icon: 'target' },
  { key: 'habits', label: '习惯', icon: 'repeat' },
  { key: 'reminders', label: '提醒', icon: 'bell-ring' },
  { key: 'settings', label: '设置', icon: 'settings' },
];

export const MOBILE_TABS: readonly NavItem[] = [
  { key: 'chat', label: '对话', icon: 'message-circle' },
  { key: 'schedule', label: '日程', icon: 'calendar-days' },
  { key: 'me', label: '我的', icon: 'user-round' },
];
