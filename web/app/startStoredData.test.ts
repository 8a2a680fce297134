// The whole start sequence of the main window over stored documents whose members all have the
// wrong type: every store falls back to its defaults, says what it dropped, and the start completes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LocalStorageRepo } from '../shell/store';

const T0 = new Date('2026-03-10T09:00:00+08:00').getTime();

/** The same members with a value of another type each: a text for a flag or number, a number for a text. */
function wrongTyped(defaults: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(defaults).map(([k, v]) => [k, typeof v === 'string' ? 900 : typeof v === 'number' ? '15' : 'yes']));
}

async function loadApp() {
  vi.resetModules();
  return {
    seq: await import('./startSequence'),
    steps: await import('./startSteps'),
    app: await import('../shell/prefs/appStore'),
    prefs: await import('../shell/prefs/prefs'),
    reminders: await import('../planner/reminders'),
    remindersStore: await import('../planner/reminders/store'),
    focus: await import('../planner/focus'),
    goals: await import('../planner/goals/useGoals'),
    schedule: await import('../planner/store'),
  };
}
type App = Awaited<ReturnType<typeof loadApp>>;

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

type Row = [store: string, stored: (a: App) => Record<string, unknown>, defaultsApply: (a: App) => void, logged: string];

const rows: Row[] = [
  [
    'preferences',
    (a) => ({ prefs: { ...wrongTyped(a.prefs.PREF_DEFAULTS), syncEnabledBeforePrivacy: 'no' } }),
    (a) => {
      const { prefsHydrated, syncEnabledBeforePrivacy, ...rest } = a.app.AppStore.get();
      expect([prefsHydrated, syncEnabledBeforePrivacy]).toEqual([true, undefined]);
      expect(rest).toMatchObject({ ...a.prefs.PREF_DEFAULTS, ftuDone: false });
    },
    '[prefs] 存着的 "prefs" 有成员类型不对',
  ],
  [
    'care settings',
    (a) => ({ care: wrongTyped(a.reminders.CARE_DEFAULTS) }),
    (a) => expect(a.reminders.useReminders.get()).toMatchObject({ care: a.reminders.CARE_DEFAULTS, hydrated: true }),
    '[reminders] 存着的 "care" 有成员类型不对',
  ],
  [
    'reminder day lists',
    () => ({ 'reminders:2026-03-10': { id: 'x' }, 'reminders:2026-03-09': [5, 'x', { id: 1, kind: 'todo', fireAt: 'soon' }] }),
    (a) => expect(a.reminders.useReminders.get().items.every((it) => typeof it.id === 'string' && Number.isFinite(it.fireAt))).toBe(true),
    '[reminders] 存着的 "reminders:2026-03-10" 不是列表',
  ],
  [
    'focus',
    () => ({ focusRecords: [{ id: 5, startAt: 'x' }, 'f1'], focusActive: { startAt: 'x', lastTick: 'y', mode: 3 }, focusBreakAt: 'soon' }),
    (a) => {
      let s: unknown;
      a.focus.focusState.subscribe((v) => (s = v))();
      expect(s).toEqual({ records: [], active: null, breakAt: null, hydrated: true });
    },
    '[focus] 存着的 "focusRecords" 里有 2 条形状不对',
  ],
  [
    'goals',
    () => ({ goals: { goals: 5, goalTrash: 'x', habits: [], habitTrash: [] } }),
    (a) => {
      let s: unknown;
      a.goals.goalsState.subscribe((v) => (s = v))();
      expect(s).toMatchObject({ goals: [], goalTrash: [], hydrated: true });
    },
    '[goals] 存着的 "goals.goals" 不是列表',
  ],
  [
    'habits',
    () => ({ goals: { goals: [], goalTrash: [], habits: { id: 'h1' }, habitTrash: [7, { title: '没有 id' }] } }),
    (a) => {
      let s: unknown;
      a.goals.goalsState.subscribe((v) => (s = v))();
      expect(s).toMatchObject({ habits: [], habitTrash: [], hydrated: true });
    },
    '[goals] 存着的 "goals.habits" 不是列表',
  ],
  [
    'schedule',
    () => ({ events: 5, todos: 'x', trash: { id: 'i1' }, slots: [true] }),
    (a) => expect(a.schedule.useSchedule.get()).toMatchObject({ events: [], todos: [], trash: [], slots: [], hydrated: true }),
    '[schedule] 存着的 "events" 不是列表',
  ],
  [
    'schedule records',
    () => ({
      events: [{ id: 'e1', startAt: '2026-03-10T02:00:00.000Z', title: 5, endAt: 7, allDay: 'yes', remindBeforeMin: '15', repeat: 5, activity: 'x', doneOn: 'x', skippedOn: 3 }],
      todos: [{ id: 't1', title: 5, dueAt: 9, allDay: 'no', priority: 1, done: 'no', activity: {} }],
      trash: [],
      slots: [],
    }),
    (a) => {
      const s = a.schedule.useSchedule.get();
      expect(s.events).toEqual([{ id: 'e1', startAt: '2026-03-10T02:00:00.000Z', title: '', remindBeforeMin: 15, repeat: 'none', activity: [] }]);
      expect(s.todos).toEqual([{ id: 't1', title: '', priority: 'mid', done: false, activity: [] }]);
      // The engine planned the event's reminder from the default lead.
      expect(a.reminders.useReminders.get().items.map((it) => [it.id, it.fireAt])).toContainEqual(['ev:e1:2026-03-10', T0 + 45 * 60_000]);
    },
    '[schedule] 存着的 "events" 里有成员类型不对',
  ],
  [
    'habit records',
    () => ({ goals: { goals: [], goalTrash: [], habits: [{ id: 'h1', title: '跑步', cadence: { per: 'day', times: 1 }, checkIns: 5, createdAt: '' }], habitTrash: [] } }),
    (a) => {
      let s: { habits: { checkIns: string[] }[] } | undefined;
      a.goals.goalsState.subscribe((v) => (s = v))();
      expect(s!.habits[0].checkIns).toEqual([]);
      expect(a.goals.checkIn('h1', '2026-03-10')).toBe('wrote');
    },
    '[goals] 存着的 "goals.habits" 里有成员类型不对',
  ],
];

describe('a start over stored data of the wrong type', () => {
  it.each(rows)('%s: the sequence completes and the defaults apply', async (_store, stored, defaultsApply, logged) => {
    let a = await loadApp();
    const repo = new LocalStorageRepo();
    for (const [key, value] of Object.entries(stored(a))) await repo.set(key, value);
    a = await loadApp();
    const later: string[] = [];
    const steps = a.steps.startSteps('main');
    await a.seq.runStartSequence('main', {
      ...steps,
      track: (event) => later.push(event),
      setTimer: () => later.push('memory sampling'),
      syncMe: () => later.push('account refresh'),
      startSyncWiring: () => later.push('sync wiring'),
    });
    expect(later).toEqual(['perf_launch', 'memory sampling', 'account refresh', 'sync wiring']);
    defaultsApply(a);
    expect(warn.mock.calls.map((c: unknown[]) => String(c[0]))).toContainEqual(expect.stringContaining(logged));
  });
});
