// The named glyphs of the icon set, imported one file each so the bundle carries only these.
import BellRing from '@lucide/svelte/icons/bell-ring';
import CalendarCheck from '@lucide/svelte/icons/calendar-check';
import CalendarDays from '@lucide/svelte/icons/calendar-days';
import ChevronDown from '@lucide/svelte/icons/chevron-down';
import Clock from '@lucide/svelte/icons/clock';
import Cloud from '@lucide/svelte/icons/cloud';
// "cloud-alert" is this glyph's former name in the set.
import CloudAlert from '@lucide/svelte/icons/cloud-exclamation-point';
import CloudOff from '@lucide/svelte/icons/cloud-off';
import Cpu from '@lucide/svelte/icons/cpu';
import Lock from '@lucide/svelte/icons/lock';
import MessageCircle from '@lucide/svelte/icons/message-circle';
import RefreshCw from '@lucide/svelte/icons/refresh-cw';
import Repeat from '@lucide/svelte/icons/repeat';
import Settings from '@lucide/svelte/icons/settings';
import Target from '@lucide/svelte/icons/target';
import UserRound from '@lucide/svelte/icons/user-round';
import WifiOff from '@lucide/svelte/icons/wifi-off';

export type IconComponent = typeof Clock;

export const ICONS = {
  'bell-ring': BellRing,
  'calendar-check': CalendarCheck,
  'calendar-days': CalendarDays,
  'chevron-down': ChevronDown,
  clock: Clock,
  cloud: Cloud,
  'cloud-alert': CloudAlert,
  'cloud-off': CloudOff,
  cpu: Cpu,
  lock: Lock,
  'message-circle': MessageCircle,
  'refresh-cw': RefreshCw,
  repeat: Repeat,
  settings: Settings,
  target: Target,
  'user-round': UserRound,
  'wifi-off': WifiOff,
} satisfies Record<string, IconComponent>;

export type IconName = keyof typeof ICONS;
