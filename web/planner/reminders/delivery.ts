// What a reminder looks like inside the window: an in-app toast with the buttons of its kind, the
// care badge on the tray, and the brief and review with their chat card.
import { isCareKind, type ReminderItem } from './items';
import { lateLabel } from './labels';
import { morningBrief } from '../brief/morningBrief';
import { eveningReview } from '../brief/eveningReview';
import { pushBrief } from './briefSink';
import { ports } from './ports';
import { FALLBACK_SNOOZE_MIN, runningEngine, useReminders } from './store';
import type { ToastAction } from '../../shell/toast/toastStore';

/** No care toast while the user typed in this window this recently. */
export const TYPING_QUIET_MS = 2000;
export const CARE_TOAST_MS = 6000;
export const REMINDER_TOAST_MS = 8000;
export const BRIEF_TOAST_MS = 9000;
export const POSTPONE_NOTE = '顺延到明天';
export const POSTPONE_VIA_REMINDER = '提醒里顺延的';

let careCount = 0;
let lastKeyAt = -Infinity;

/** The care prompts counted on the tray badge since the window last had the focus. */
export function careBadgeCount(): number {
  return careCount;
}

export function noteKeyPress(at: number): void {
  lastKeyAt = at;
}

/** The window gained the focus: the care prompts count as seen. */
export function clearCareBadge(): void {
  if (careCount === 0) return;
  careCount = 0;
  void ports().platform.setTrayCare(null, 0).catch(() => {});
}

function actionsOf(item: ReminderItem): ToastAction[] {
  if (item.state !== 'fired') return [];
  if (item.kind === 'event') {
    const minutes = runningEngine()?.nextSnoozeMinutes(item.id) ?? FALLBACK_SNOOZE_MIN;
    return [
      { label: '完成', onAction: () => useReminders.done(item.id) },
      { label: `稍后 ${minutes} 分钟`, onAction: () => useReminders.snooze(item.id) },
      {
        label: '打开',
        onAction: () => {
          useReminders.opened(item.id);
          ports().setView('today');
        },
      },
    ];
  }
  if (item.kind === 'todo') {
    return [
      { label: '勾掉', onAction: () => useReminders.done(item.id) },
      {
        label: '顺延到明天',
        onAction: () => {
          useReminders.dismiss(item.id, POSTPONE_NOTE);
          if (item.refId) ports().schedule.postponeTodo(item.refId, POSTPONE_VIA_REMINDER);
        },
      },
    ];
  }
  return [];
}

/** The engine's `inApp`. */
export function deliverInApp(item: ReminderItem): void {
  const p = ports();
  if (item.state === 'fired') {
    p.track('reminder_fired', { kind: item.kind, late: item.lateMin ?? 0, held: item.heldBy ?? 'no' });
  }
  if (isCareKind(item.kind)) {
    careCount += 1;
    void p.platform.setTrayCare(item.title, careCount).catch(() => {});
    if (p.now() - lastKeyAt < TYPING_QUIET_MS) return;
    p.toast({ text: item.title, icon: 'bell', ttl: CARE_TOAST_MS });
    useReminders.refresh();
    return;
  }
  // The brief and the review show through `deliverBrief` (their card, or their own toast): a generic
  // toast of the bare title beside them would show the same moment twice.
  if (item.kind === 'daily_brief' || item.kind === 'daily_review') {
    useReminders.refresh();
    return;
  }
  const label = lateLabel(item);
  const text = item.note && !label ? `${item.title}(${item.note})` : item.title;
  p.toast({ text, icon: 'bell', ttl: REMINDER_TOAST_MS, actions: actionsOf(item), badge: label });
  useReminders.refresh();
}

/** The engine's `onBrief`, after the brief or the review fired: the chat's card, else a toast. */
export function deliverBrief(kind: 'daily_brief' | 'daily_review'): void {
  const p = ports();
  const care = useReminders.get().care;
  const s = p.schedule.get();
  if (kind === 'daily_brief') {
    p.track('brief_shown', { kind: 'daily_brief' });
    if (pushBrief('morning', care.briefTime)) return;
    const brief = morningBrief(p.prefs().nickname, s.events, s.todos, p.cachedWeatherLine(care.city), p.now());
    p.toast({ text: brief.title, icon: 'bell', ttl: BRIEF_TOAST_MS });
    return;
  }
  if (pushBrief('review', care.reviewTime)) return;
  const review = eveningReview(s.todos, p.now());
  const action: ToastAction =
    review.undone > 0
      ? {
          label: '全部顺延',
          onAction: () => {
            const postponed = ports().schedule.postponeAllUndone();
            ports().track('review_confirmed', { postponed, undone: review.undone });
          },
        }
      : { label: '知道了', onAction: () => ports().track('review_confirmed', { postponed: 0, undone: 0 }) };
  p.toast({ text: review.text, icon: 'bell', ttl: BRIEF_TOAST_MS, actions: [action] });
}

/** Forgets the badge count and the last key press (tests). */
export function resetDelivery(): void {
  careCount = 0;
  lastKeyAt = -Infinity;
}
