// The reminders store: the running engine's current list, the care settings and the pause, and the
// actions through which screens, tools and notifications change reminders.
import { get, writable } from 'svelte/store';
import { dayjs } from '../../shell/dates';
import type { KvRepo } from '../../shell/store';
import { isDoneOn, setDefaultLead } from '../schedule';
import type { ReminderScheduler } from './engine';
import { CARE_DEFAULTS, CARE_KEY, PAUSE_KEY, mergeCare, type CareSettings } from './care';
import type { ReminderItem } from './items';
import { ports } from './ports';
import { writeKey } from './writes';

export interface RemindersState {
  items: ReminderItem[];
  care: CareSettings;
  /** Epoch ms at which the pause ends, 0 when not paused. */
  pausedUntil: number;
  hydrated: boolean;
}

export type Interaction = 'done' | 'open' | 'skip' | 'snooze';

export const SKIP_ONCE_TEXT = '这一次不提醒了 —— 规则没变';
export const NOT_UNDOABLE_TEXT = '这条已经不在可撤销的状态了';
export const NOT_AGAIN_TODAY_TEXT = '这条今天不再提醒了';
export const UNDO_LABEL = '撤销';
export const DEFAULT_PAUSE_MIN = 60;
export const FALLBACK_SNOOZE_MIN = 10;
const MIN = 60_000;

const state = writable<RemindersState>({ items: [], care: { ...CARE_DEFAULTS }, pausedUntil: 0, hydrated: false });

let engine: ReminderScheduler | null = null;

/** The running engine, once `startReminders` made it. */
export function runningEngine(): ReminderScheduler | null {
  return engine;
}

export function setEngine(next: ReminderScheduler | null): void {
  engine = next;
}

const hhmm = (t: number) => dayjs(t).format('HH:mm');

/** Confirms a snooze: the minutes when it ends about when asked, else the clock time it moved to. */
export function snoozeConfirmText(until: number, minutes: number, now: number): string {
  return Math.abs(until - (now + minutes * MIN)) <= MIN ? `好,${minutes} 分钟后再提醒你` : `好,推到 ${hhmm(until)}`;
}

const findItem = (id: string) => engine?.items.find((it) => it.id === id);

// Only reminders of the current list are reported: an id from elsewhere says nothing about them.
function report(action: Interaction, id: string): void {
  const item = findItem(id);
  if (!item) return;
  const delay = item.firedAt === undefined ? -1 : Math.floor((ports().now() - item.firedAt) / 1000);
  ports().track('reminder_interacted', { kind: item.kind, action, delay });
}

function hydrate(repo?: KvRepo): Promise<void> {
  return (async () => {
    const source = repo ?? (await ports().openRepo());
    const stored = await source.get<unknown>(CARE_KEY);
    if (stored !== null) state.update((s) => ({ ...s, care: mergeCare(stored) }));
    state.update((s) => ({ ...s, hydrated: true }));
  })();
}

function refresh(): void {
  state.update((s) => ({
    ...s,
    items: engine ? engine.list() : [],
    pausedUntil: engine ? engine.pausedUntilAt() : 0,
  }));
}

function setCare(patch: Partial<CareSettings>): void {
  const care = { ...get(state).care, ...patch };
  state.update((s) => ({ ...s, care }));
  void writeKey(CARE_KEY, care);
  if ('city' in patch) void ports().fetchWeatherLine(String(patch.city ?? ''));
  engine?.rebuild();
  refresh();
}

function done(id: string): void {
  report('done', id);
  const item = findItem(id);
  engine?.done(id);
  if (item?.refId) {
    const { schedule } = ports();
    const s = schedule.get();
    if (item.kind === 'todo') {
      const todo = s.todos.find((t) => t.id === item.refId);
      if (todo && !todo.done) schedule.toggleTodo(todo.id);
    } else if (item.kind === 'event') {
      const day = item.at ?? item.fireAt;
      const event = s.events.find((e) => e.id === item.refId);
      if (event && !isDoneOn(event, day)) schedule.toggleEventDone(event.id, day);
    }
  }
  refresh();
}

function dismiss(id: string, note?: string): void {
  engine?.dismiss(id, note);
  refresh();
}

function restore(id: string): boolean {
  const restored = engine ? engine.restore(id) : false;
  refresh();
  return restored;
}

function opened(id: string): void {
  report('open', id);
}

function skipOnce(id: string): void {
  report('skip', id);
  const before = findItem(id)?.state;
  engine?.skipOnce(id);
  refresh();
  // A fired or done reminder is not skipped; saying it was would be untrue.
  if (before === undefined || before === 'skipped' || findItem(id)?.state !== 'skipped') return;
  ports().toast({
    text: SKIP_ONCE_TEXT,
    icon: 'check',
    actions: [
      {
        label: UNDO_LABEL,
        undo: true,
        onAction: () => {
          if (!restore(id)) ports().toast({ text: NOT_UNDOABLE_TEXT, icon: 'bell' });
        },
      },
    ],
  });
}

function snooze(id: string, minutes?: number, silent = false): number | null {
  report('snooze', id);
  const length = minutes ?? engine?.nextSnoozeMinutes(id) ?? FALLBACK_SNOOZE_MIN;
  const result = engine ? engine.snooze(id, length) : null;
  refresh();
  if (silent) return result;
  const item = findItem(id);
  if (result !== null && item?.state === 'snoozed' && item.snoozeUntil !== undefined) {
    ports().toast({ text: snoozeConfirmText(item.snoozeUntil, result, ports().now()), icon: 'check' });
  } else {
    ports().toast({ text: item?.note || NOT_AGAIN_TODAY_TEXT, icon: 'bell' });
  }
  return result;
}

function pause(minutes = DEFAULT_PAUSE_MIN): void {
  engine?.pause(minutes);
  refresh();
  // Stored as the epoch ms at which the pause ends, so a restart can tell how much is left.
  const until = ports().now() + minutes * MIN;
  void writeKey(PAUSE_KEY, until);
  ports().toast({ text: `提醒已暂停,${hhmm(until)} 恢复`, icon: 'bell' });
}

function resume(): void {
  engine?.resume();
  refresh();
  void writeKey(PAUSE_KEY, 0);
}

export const useReminders = {
  subscribe: state.subscribe,
  /** The state right now, for callers outside components. */
  get: (): RemindersState => get(state),
  hydrate,
  setCare,
  done,
  dismiss,
  restore,
  opened,
  skipOnce,
  snooze,
  pause,
  resume,
  refresh,
};

export type UseReminders = typeof useReminders;

/** Dismisses, with the note, every current reminder of the item that is neither done nor skipped. */
export function dismissRemindersFor(refId: string, note: string): void {
  if (!engine) return;
  for (const it of engine.items) {
    if (it.refId === refId && it.state !== 'done' && it.state !== 'skipped') engine.dismiss(it.id, note);
  }
  refresh();
}

// New events without a lead take the care settings' default.
setDefaultLead(() => {
  const lead = get(state).care.defaultRemindMin;
  return typeof lead === 'number' && Number.isFinite(lead) && lead >= 0 ? lead : CARE_DEFAULTS.defaultRemindMin;
});
