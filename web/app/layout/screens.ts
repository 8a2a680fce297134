// The screens, each in its own chunk: the page's first load carries only the layout, and a screen
// is fetched when it is first shown (see lazyScreen.ts).
import type { ScreenLoader } from './lazyScreen';

export const SCREENS = {
  today: () => import('../../planner/screens/TodayScreen.svelte'),
  focus: () => import('../../planner/screens/focus/FocusScreen.svelte'),
  habits: () => import('../../planner/screens/habits/HabitsScreen.svelte'),
  goals: () => import('../../planner/screens/goals/GoalsScreen.svelte'),
  reminders: () => import('../../planner/screens/reminders/RemindersScreen.svelte'),
  settings: () => import('../../account/settings/SettingsScreen.svelte'),
  chat: () => import('../../assistant/chat-screen/ChatPanel.svelte'),
  sessionList: () => import('../../assistant/chat-screen/SessionListDialog.svelte'),
  mobileSchedule: () => import('../../planner/screens/mobile/MobileScheduleView.svelte'),
} satisfies Record<string, ScreenLoader>;
