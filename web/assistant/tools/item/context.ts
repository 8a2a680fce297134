// What every action of the `item` tool shares: the call's noun and kind, the user's zone and clock,
// the draft built from the arguments, and the texts of the id checks.
import type { ItemDraft } from '../../../planner/draft';
import type { AgentPorts } from '../../ports/types';
import { readMoment, toolError, type ToolOutcome } from '../framework';
import type { ItemArgs } from './schema';

export interface ItemCtx {
  ports: AgentPorts;
  args: ItemArgs;
  noun: string;
  zone: string;
  now: number;
}

export function nounOf(args: Pick<ItemArgs, 'kind' | 'calledAs'>): string {
  if (args.kind === 'event') return args.calledAs === 'reminder' ? '提醒' : '日程';
  if (args.kind === 'todo') return '待办';
  return '日程与待办';
}

/** The receipt kind: "reminder" for an event the user called a reminder, else the call's kind. */
export function displayKind(args: Pick<ItemArgs, 'kind' | 'calledAs'>): string {
  return args.kind === 'event' && args.calledAs === 'reminder' ? 'reminder' : args.kind;
}

/** The user's words of this turn; empty when there is no turn port or it fails. */
export function turnText(ports: AgentPorts): string {
  try {
    return String(ports.turn?.text() ?? '');
  } catch {
    return '';
  }
}

export const filled = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';
export const textOf = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

export type ItemPatch = Omit<ItemDraft, 'kind'> & { kind: ItemArgs['kind'] };

/** The record handed to the repository for a create, and the base of an update's patch. */
export function draftFromArgs(args: ItemArgs): ItemPatch {
  const d: ItemPatch = { kind: args.kind, title: textOf(args.title) };
  for (const k of ['startAt', 'endAt', 'dueAt', 'location', 'url', 'note', 'goalId'] as const) if (filled(args[k])) d[k] = textOf(args[k]);
  if (args.priority === 'high' || args.priority === 'mid' || args.priority === 'low') d.priority = args.priority;
  if (typeof args.remindBeforeMin === 'number' && Number.isFinite(args.remindBeforeMin)) d.remindBeforeMin = args.remindBeforeMin;
  if (filled(args.repeat)) d.repeat = args.repeat;
  if (args.allDay === true) d.allDay = true;
  if (args.repeat === 'custom' && typeof args.repeatEvery === 'number') {
    const unit = args.repeatUnit === 'month' ? 'month' : 'week';
    d.repeatCustom = {
      unit,
      every: args.repeatEvery,
      weekdays: unit === 'month' ? [] : Array.isArray(args.repeatWeekdays) ? args.repeatWeekdays.slice() : [],
      until: { kind: 'forever' },
    };
  }
  return d;
}

export function provenanceRefusal(verb: string, got: string, meant: string): ToolOutcome {
  return toolError(
    `(做不到:这个 id 指向的是「${got}」,而你这一轮要办的看起来是「${meant}」—— **一个字都没有动**。别按记住的 id 写:先用 item(action=query, asked=false) 查一次,从回执里取那一条的 id 再来;尤其不要把另一条改名成「${meant}」—— 那是覆盖掉别的记录,还会留下两条同名的)`,
    `没${verb} —— 这个 id 指的是「${got}」,不是「${meant}」`,
  );
}

export function notFoundOnWrite(verb: string, noun: string): ToolOutcome {
  return toolError(
    `(做不到:这条${noun}没被${verb}到 —— 库里没有这个 id,**一个字都没有动**。先用 item(action=query, asked=false) 查一次,用回执里的 id 再来)`,
    `没能${verb}那条${noun} —— 什么都没动`,
  );
}

export const SCHEDULE_UNREAD_MODEL =
  '(做不到:本机的日程这会儿没读出来,写进去的东西存不下来 —— **一个字都没有动**。别说已经办好,照实告诉用户稍后再试;重启一下通常就好)';
export const SCHEDULE_UNREAD_USER = '本机日程没读出来,这次没有写 —— 稍后再试';

/**
 * Whether the schedule could be read. A write into a store that never loaded would live only in memory
 * and be gone at the next start, so it is refused instead of reported as done.
 */
export async function scheduleUnreadable(ports: AgentPorts): Promise<boolean> {
  try {
    return (await ports.repo.getById('todo', '')).status === 'error';
  } catch {
    return false;
  }
}

export const scheduleUnreadRefusal = (): ToolOutcome => toolError(SCHEDULE_UNREAD_MODEL, SCHEDULE_UNREAD_USER);

/** A checked zoned time as the stores keep times (UTC ISO), so stored records share one form. */
export function storedMoment(value: string): string {
  const ms = readMoment(value);
  return ms === null ? value : new Date(ms).toISOString();
}
