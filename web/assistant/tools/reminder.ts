// The `reminder` tool: a standalone reminder set after the user confirms a card, and snoozing or
// cancelling one of today's reminders (their undo lives in a toast, not on the card).
import type { AgentTool } from '../agent/types';
import type { AgentPorts } from '../ports/types';
import {
  checkTimes,
  failureResult,
  guarded,
  objectSchema,
  oneOfConst,
  shortTime,
  toolDeclined,
  toolError,
  toolOk,
  toolProtocolError,
  zonedDateTime,
  type ToolOutcome,
} from './framework';
import { scheduleUnreadable, scheduleUnreadRefusal } from './item/context';

export interface ReminderArgs {
  action: 'set' | 'snooze' | 'cancel';
  id?: string;
  title?: string;
  time?: string;
  untilMin?: number;
}

export const REMINDER_TOOL_DESCRIPTION =
  '单独的提醒是不挂在日程上的那种(「20 分钟后提醒我看火」)。日程的提前提醒用 item 工具的 remindBeforeMin 设,绝不用这个工具。set 会先给用户一张确认卡片。';

export const REMINDER_PARAMETERS = objectSchema(
  {
    action: oneOfConst(['set', 'snooze', 'cancel'], 'set 设一个提醒;snooze 延后;cancel 取消'),
    id: { type: 'string', description: 'snooze 和 cancel 必填:提醒的 id,或它所属日程 / 待办的 id' },
    title: { type: 'string', description: 'set 必填:提醒什么;缺了会被拒' },
    time: zonedDateTime('set 必填:什么时候响;缺了会被拒;用户没给时刻就先问他,绝不替他挑一个'),
    untilMin: { type: 'integer', minimum: 1, maximum: 1440, description: '延后几分钟,默认 10;超出范围会被拒,不会截断;要推过一天就改日程本身' },
  },
  { optional: ['id', 'title', 'time', 'untilMin'], description: '设一个单独的提醒,或延后 / 取消已有的提醒;set 会先给用户看确认卡片。' },
);

export const NOT_ON_TODAY_TEXT = '这条提醒还没排上 —— 提醒只对今天排,明天以后的到那天才会有';
const str = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

async function set(ports: AgentPorts, args: ReminderArgs, signal?: AbortSignal): Promise<ToolOutcome> {
  const bad = checkTimes([['time', args.time]], [], ports.clock.timeZone());
  if (bad) return toolError(bad, '时间没写清楚,这条提醒没记上');
  const title = str(args.title);
  if (!title) return toolProtocolError('缺少提醒内容');
  const time = str(args.time);
  if (!time) return toolProtocolError('缺少提醒时间');
  if (await scheduleUnreadable(ports)) return scheduleUnreadRefusal();
  const answer = await ports.confirm.request({ kind: 'reminder', title, startAt: time }, signal);
  if (!answer.accepted) return toolDeclined('用户没有采纳这条提醒', { kind: 'reminder', action: 'create', title, time: shortTime(time) });
  const final = answer.final;
  const finalTitle = str(final.title) || title;
  const startAt = str(final.startAt) || time;
  const { kind: _kind, ...draft } = final;
  const id = await ports.repo.setReminder({ ...draft, title: finalTitle, startAt });
  if (!id) return toolError('(没设上:这条提醒没有写进日程 —— 别说「已设置」,照实告诉他没设上,稍后再试)', '没能设上这条提醒');
  return toolOk(`已设置提醒「${finalTitle}」`, { id, display: { kind: 'reminder', action: 'create', title: finalTitle, time: shortTime(startAt) } });
}

export const REMINDER_NOT_BACK_TEXT = '这条提醒撤不了:它已经不在可撤销的状态了';

/** Shows the undoable toast; answers false when it could not be shown. */
function undoToast(ports: AgentPorts, text: string, id: string): boolean {
  return guarded(
    ports,
    'reminder:toast',
    () => {
      ports.confirm.notifyUndoable(text, async () => {
        if (await ports.repo.restoreReminder(id)) return;
        // Not back (taken off today's list, or undone already): saying nothing would read as undone.
        ports.notice.say(REMINDER_NOT_BACK_TEXT);
        throw new Error(REMINDER_NOT_BACK_TEXT);
      });
      return true;
    },
    false,
  );
}

async function snooze(ports: AgentPorts, args: ReminderArgs): Promise<ToolOutcome> {
  const id = str(args.id);
  if (!id) return toolProtocolError('缺少 id,无法定位要延后的提醒');
  const asked = typeof args.untilMin === 'number' && Number.isFinite(args.untilMin) ? args.untilMin : 10;
  const minutes = Math.min(1440, Math.max(1, Math.round(asked)));
  const r = await ports.repo.snoozeReminder(id, minutes);
  if (!r.ok) return toolError(NOT_ON_TODAY_TEXT, '没找到这条提醒,没有延后');
  const textOut = 'collected' in r ? r.note || '这条今天不再提醒了' : `已延后 ${r.minutes ?? minutes} 分钟`;
  const shown = undoToast(ports, textOut, id);
  return toolOk(textOut, {
    display: { kind: 'reminder', action: 'update', title: str(args.title) || '提醒', note: textOut, ...(shown ? {} : { undoable: false as const }) },
  });
}

async function cancel(ports: AgentPorts, args: ReminderArgs): Promise<ToolOutcome> {
  const id = str(args.id);
  if (!id) return toolProtocolError('缺少 id,无法定位要取消的提醒');
  if (!(await ports.repo.cancelReminder(id))) return toolError(NOT_ON_TODAY_TEXT, '没找到这条提醒,没有取消');
  const shown = undoToast(ports, '已取消提醒', id);
  return toolOk('已取消', {
    display: { kind: 'reminder', action: 'delete', title: str(args.title) || '提醒已取消', ...(shown ? {} : { undoable: false as const }) },
  });
}

export function reminderTool(ports: AgentPorts): AgentTool<ReminderArgs> {
  return {
    name: 'reminder',
    label: '提醒',
    description: REMINDER_TOOL_DESCRIPTION,
    parameters: REMINDER_PARAMETERS,
    executionMode: 'sequential',
    async execute(_id, args, signal) {
      try {
        if (args.action === 'set') return await set(ports, args, signal);
        if (args.action === 'snooze') return await snooze(ports, args);
        return await cancel(ports, args);
      } catch (err) {
        const action = args?.action === 'set' ? 'create' : args?.action === 'cancel' ? 'delete' : 'update';
        return failureResult(ports, 'reminder', '提醒', err, { kind: 'reminder', action, title: str(args?.title) });
      }
    },
  };
}
