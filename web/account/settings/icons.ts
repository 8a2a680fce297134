// The glyphs of the settings screen and the first-run dialog, one file each.
import BellRing from '@lucide/svelte/icons/bell-ring';
import Cable from '@lucide/svelte/icons/cable';
import CalendarRange from '@lucide/svelte/icons/calendar-range';
import Check from '@lucide/svelte/icons/check';
import CircleUser from '@lucide/svelte/icons/circle-user';
import Download from '@lucide/svelte/icons/download';
import Inbox from '@lucide/svelte/icons/inbox';
import Info from '@lucide/svelte/icons/info';
import Keyboard from '@lucide/svelte/icons/keyboard';
import Mail from '@lucide/svelte/icons/mail';
import MessageSquareText from '@lucide/svelte/icons/message-square-text';
import Moon from '@lucide/svelte/icons/moon';
import Pencil from '@lucide/svelte/icons/pencil';
import Plus from '@lucide/svelte/icons/plus';
import ShieldCheck from '@lucide/svelte/icons/shield-check';
import Sparkles from '@lucide/svelte/icons/sparkles';
import Sun from '@lucide/svelte/icons/sun';
import SunMoon from '@lucide/svelte/icons/sun-moon';
import Trash from '@lucide/svelte/icons/trash';

export const SETTINGS_ICONS = {
  'bell-ring': BellRing,
  cable: Cable,
  'calendar-range': CalendarRange,
  check: Check,
  'circle-user': CircleUser,
  download: Download,
  inbox: Inbox,
  info: Info,
  keyboard: Keyboard,
  mail: Mail,
  'message-square-text': MessageSquareText,
  moon: Moon,
  pencil: Pencil,
  plus: Plus,
  'shield-check': ShieldCheck,
  sparkles: Sparkles,
  sun: Sun,
  'sun-moon': SunMoon,
  trash: Trash,
} as const;

export type SettingsIconName = keyof typeof SETTINGS_ICONS;
export const icon = (name: string) => SETTINGS_ICONS[name as SettingsIconName] ?? Info;
