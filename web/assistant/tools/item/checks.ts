// Checks a create and an update share: the goal a to-do files under, the link's scheme, and the
// draft's bounds.
import { ItemDraftSchema } from '../../../planner/draft';
import { FIELD_LABELS, toolProtocolError, type ToolOutcome } from '../framework';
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

// The argument a nested draft field came from, so the model is told the name it wrote.
const ARG_OF: Record<string, string> = { 'repeatCustom.weekdays': 'repeatWeekdays', 'repeatCustom.every': 'repeatEvery', 'repeatCustom.unit': 'repeatUnit' };
const ARG_LABELS: Record<string, string> = { repeatWeekdays: '重复的星期', repeatEvery: '重复间隔', repeatUnit: '重复单位', repeatCustom: '自定义重复' };

interface BoundIssue {
  code: string;
  path: PropertyKey[];
  origin?: string;
  maximum?: number | bigint;
  minimum?: number | bigint;
}

function limitText(issue: BoundIssue): string {
  const unit = issue.origin === 'string' ? ' 个字' : issue.origin === 'array' ? ' 项' : '';
  if (issue.code === 'too_big') return `最多${unit ? ' ' : ''}${String(issue.maximum)}${unit}`;
  if (issue.code === 'too_small') return `至少${unit ? ' ' : ''}${String(issue.minimum)}${unit}`;
  return '格式不对';
}

/**
 * The draft's fields against the bounds every stored item keeps (title, note, place and link
 * lengths, at most seven weekdays, …): a model can send 50,000 characters or 5,000 weekdays, and
 * what is out of bounds is refused whole, never cut or stored.
 */
export function draftBoundsRefusal(fields: Record<string, unknown>, verb: '记' | '改'): ToolOutcome | null {
  const parsed = ItemDraftSchema.partial().safeParse(fields);
  if (parsed.success) return null;
  const issue = parsed.error.issues[0] as BoundIssue;
  const path = issue.path.map(String).join('.');
  const field = ARG_OF[path] ?? String(issue.path[0] ?? path);
  const label = ARG_LABELS[field] ?? FIELD_LABELS[field] ?? field;
  const limit = limitText(issue);
  return toolProtocolError(
    `(做不到:${field} 超出限制(${limit}),这一条**没有${verb === '记' ? '记下' : '改'}**,什么都没动。把 ${field} 收到限制以内再调一次;放不下的长内容只留要点)`,
    `${label}超出限制(${limit}),这条没${verb}上`,
  );
}
