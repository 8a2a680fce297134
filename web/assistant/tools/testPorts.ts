// Test helpers for the tools: the real schedule, goals and memory stores over in-memory repositories,
// the real repository adapter over them, and ports whose clock, zone, turn text, confirmation and
// question answers a test sets. Every load starts from fresh modules.
import { vi } from 'vitest';
import { fakeKv } from '../../shell/store/fakeKv';
import type { ReminderItem } from '../../planner/reminders/items';
import type { FocusRecord } from '../../planner/focus/model';
import type { AgentPorts, AskAnswer, AskChoice, ConfirmAnswer, FailureInfo } from '../ports/types';
import type { ItemDraft } from '../../planner/draft';
import { remindersOf } from '../ports/testReminders';

export const at = (local: string) => new Date(local + '+08:00').toISOString();

export const ev = (id: string, startAt: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: id,
  startAt,
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...extra,
});
export const td = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: id, priority: 'mid', done: false, activity: [], ...extra });

export interface LoadOptions {
  schedule?: Record<string, unknown>;
  goals?: Record<string, unknown>;
  memories?: unknown[];
  reminders?: ReminderItem[];
  focus?: FocusRecord[];
  /** False leaves the schedule unread, as after a failed read. */
  scheduleRead?: boolean;
  memoryRead?: boolean;
  goalsRead?: boolean;
  turn?: string;
  confirm?: (draft: ItemDraft) => ConfirmAnswer;
  ask?: (question: string, options: AskChoice[], multi: boolean) => AskAnswer;
  privacy?: boolean;
}

/**
 * Loads the modules loadTools loads, without setting anything up. The first load of this graph is
 * the slow part on a busy machine (most of a minute when every worker transforms at once): a file
 * calls it in a beforeAll under its own budget, so each test's time-out covers only its own work.
 */
export async function warmTools(): Promise<void> {
  await Promise.all([
    import('../../planner/store'),
    import('../../planner/goals'),
    import('../memory'),
    import('./index'),
    import('./framework'),
    import('../ports/repo'),
    import('../ports/buildPorts'),
  ]);
}

export async function loadTools(o: LoadOptions = {}) {
  vi.resetModules();
  const S = await import('../../planner/store');
  const G = await import('../../planner/goals');
  const M = await import('../memory');
  const T = await import('./index');
  const F = await import('./framework');
  const { createScheduleRepo } = await import('../ports/repo');
  const { buildPorts } = await import('../ports/buildPorts');
  G.setGoalTodosSource(() => S.useSchedule.get().todos);
  if (o.scheduleRead !== false) await S.useSchedule.hydrate(fakeKv(o.schedule ?? {}));
  const goalsKv = fakeKv(o.goals ? { goals: o.goals } : {});
  if (o.goalsRead === false) goalsKv.failGet = true;
  await G.hydrate(goalsKv);
  M.registerMemoryStore();
  const memKv = fakeKv(o.memories ? { memories: o.memories } : {});
  if (o.memoryRead === false) memKv.failGet = true;
  await M.hydrateMemory(memKv);
  const reminders = o.reminders ?? [];
  const repo = createScheduleRepo({
    reminders: remindersOf(reminders),
    focusRecords: () => o.focus ?? [],
  });
  const failures: Array<{ place: string; error: FailureInfo }> = [];
  const toasts: Array<{ text: string; undo?: () => unknown }> = [];
  const confirms: ItemDraft[] = [];
  const asks: Array<{ question: string; options: AskChoice[]; multi: boolean }> = [];
  const state = { turn: o.turn ?? '', privacy: o.privacy === true };
  const ports: AgentPorts = buildPorts({
    repo,
    telemetry: {
      toolFailure: (place, error) => failures.push({ place, error }),
      schemaReject: () => {},
      badTimeZone: () => {},
    },
    toast: () => {},
    prefs: () => ({ privacyMode: state.privacy }),
    signedIn: () => false,
    now: () => Date.now(),
    timeZone: () => 'Asia/Shanghai',
    online: () => true,
  });
  ports.turn = { text: () => state.turn };
  ports.confirm = {
    async request(draft) {
      confirms.push(draft);
      return o.confirm ? o.confirm(draft) : { accepted: true, final: draft };
    },
    notifyUndoable: (text, undo) => toasts.push({ text, undo }),
  };
  ports.ask = {
    async request(question, options, multi) {
      asks.push({ question, options, multi });
      return o.ask ? o.ask(question, options, multi) : { answered: false };
    },
  };
  const tools = T.buildTools(ports);
  const tool = (name: string) => tools.find((t) => t.name === name)!;
  const run = (name: string, args: Record<string, unknown>) => tool(name).execute('call_1', args);
  const text = (r: { content: Array<{ type: string; text?: string }> }) => r.content.map((b) => b.text ?? '').join('\n');
  const schedule = () => S.useSchedule.get();
  return { S, G, M, T, F, repo, ports, tools, tool, run, text, schedule, failures, toasts, confirms, asks, state, reminders };
}
