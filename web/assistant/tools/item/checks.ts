// Checks a create and an update share: the goal a to-do files under, and the link's scheme.
import { toolProtocolError, type ToolOutcome } from '../framework';
import type { ItemCtx, ItemPatch } from './context';

export const UNKNOWN_GOAL_USER = '要挂的那个目标不存在,挂不上了。可以先建一个目标,或告诉我目标的名字,我再挂。';

export async function goalRefusal(c: ItemCtx, d: ItemPatch): Promise<ToolOutcome | null> {
  if (c.args.kind !== 'todo' || !d.goalId) return null;
  let goals: { id: string }[];
  try {
    goals = await c.ports.repo.listGoals();
  } catch {
    // The goals could not be listed: the link is not refused for that.
    return null;
  }
  if (goals.some((g) => g.id === d.goalId)) return null;
  return toolProtocolError(
    `(做不到:没有 id 是「${d.goalId}」的目标,这一条**什么都没做**。用户是按标题说目标的,id 只来自 goal 工具的回执或目标页:先用 goal(action=query, kind=goal) 找到真实的 id 再来)`,
    UNKNOWN_GOAL_USER,
  );
}

export function linkRefusal(d: ItemPatch): ToolOutcome | null {
  if (!d.url || /^https?:\/\//i.test(d.url)) return null;
  return toolProtocolError('(做不到:链接只收 http:// 或 https:// 开头的,别的协议一律拒收 —— 这一条**没有记下**。没有正经的网页链接就别填 url)');
}
