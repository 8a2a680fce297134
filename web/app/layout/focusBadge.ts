import { BREAK_MS } from '../../planner/focus/model';
import type { RailFocus } from './sources';

export interface FocusBadgeView {
  phase: 'break' | 'focus';
  text: string;
  title: string;
}

/** Minutes, ":" and two-digit seconds. */
export function clockText(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** What the rail's focus badge shows, or null when there is neither a session nor a break. */
export function focusBadgeView(focus: RailFocus, now: number): FocusBadgeView | null {
  const { active, breakAt } = focus;
  if (!active) {
    if (breakAt == null) return null;
    const left = Math.max(0, BREAK_MS - (now - breakAt));
    return { phase: 'break', text: '歇', title: `休息中 ${clockText(left)} · 到点这里会告诉你` };
  }
  const pomodoro = active.plannedMs != null;
  const shown = pomodoro ? Math.max(0, active.plannedMs! - active.elapsedMs) : active.elapsedMs;
  const text = active.paused ? '暂停中' : `${Math.ceil(shown / 60_000)}分`;
  const title = `专注 · ${active.paused ? '暂停中 · ' : ''}${pomodoro ? '还剩 ' : '已 '}${clockText(shown)}`;
  return { phase: 'focus', text, title };
}
