// The first-run dialog's rules: its steps, the limits of its fields and the toast of the first item.
import type { ItemDraft } from '../../planner/draft';
import { repeatNotKeptSuffix } from '../../planner/quickAdd';
import type { Platform } from '../../platform/types';
import { tryTitle } from '../settings/hotkey';

export const FIRST_ITEM_EXAMPLES = ['明天早上 9 点开周会', '周五前把周报交了', '每天 19:00 提醒我吃药'] as const;
export const NICKNAME_MAX = 12;
export const FIRST_ITEM_MAX = 200;
export const NICKNAME_PLACEHOLDER = '比如:小安';

/** A phone: inside the shell without a global hot key. There the hot-key step is left out. */
export const hasHotkeyStep = (p: Pick<Platform, 'kind' | 'capabilities'>): boolean => !(p.kind === 'native' && !p.capabilities.hotkey);

/** Step 0 → 1, or straight to 2 without the hot-key step. */
export const afterName = (withHotkey: boolean): 1 | 2 => (withHotkey ? 1 : 2);

/** The dots' position: the step's index among the steps shown, and how many there are. */
export function dotsOf(step: 0 | 1 | 2, withHotkey: boolean): { current: number; total: number } {
  if (withHotkey) return { current: step, total: 3 };
  return { current: step === 0 ? 0 : 1, total: 2 };
}

/** Cuts typed text to its limit in characters. */
export function cut(text: string, max: number): string {
  const chars = [...text];
  return chars.length > max ? chars.slice(0, max).join('') : text;
}

function monthDayTime(iso: string): string | null {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return null;
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getMonth() + 1}月${d.getDate()}日 ${p(d.getHours())}:${p(d.getMinutes())}`;
}

/** "记下了 · 3月11日 09:00 开周会", or without a time "记下了 · 周报". */
export function firstItemToast(draft: Pick<ItemDraft, 'title' | 'startAt' | 'dueAt' | 'note'>): string {
  const at = draft.startAt ?? draft.dueAt;
  const when = at ? monthDayTime(at) : null;
  return (when ? `记下了 · ${when} ${draft.title}` : `记下了 · ${draft.title}`) + repeatNotKeptSuffix(draft);
}

/**
 * The try-out step's title and line for the combination in force (what start-up or the last change
 * registered), which may differ from the recorded one; "" when none could be registered.
 */
export function hotkeyStepTexts(inForce: string, pressed: boolean): { title: string; line: string } {
  if (pressed) return { title: '按到了', line: '刚才那条就是迷你条,失焦会自己收起来。' };
  if (!inForce) return { title: '现在没有可用的快捷键', line: '别的程序占着这些组合键:在下面换一个,或者先跳过 —— 托盘左键也能打开迷你条。' };
  return { title: tryTitle(inForce), line: '这是你以后最常用的动作:不用找窗口,随手记一句。' };
}

/**
 * The note on anonymous usage belongs only to a build that has somewhere to send it: without a cloud
 * address nothing is ever sent, and promising to count things would be untrue.
 */
export const hasUsageNote = (cloudBase: string): boolean => cloudBase.trim() !== '';

export const telemetryLinkText = (on: boolean): string => (on ? '不想参与?点这里关掉' : '已关掉 · 点这里重新开启');
