// The `goal` tool: goals (with an end) and habits (with a cadence): list, create, change a goal, check
// a habit in or take a check-in back, move to the trash and bring back. Purging is never offered.
import type { AgentTool } from '../agent/types';
import type { AgentPorts, GoalKindName } from '../ports/types';
import {
  failureResult,
  objectSchema,
  oneOfConst,
  PLAIN_DATE_PATTERN,
  toolError,
  toolOk,
  toolProtocolError,
  type ToolOutcome,
} from './framework';
import { isoDay, partsIn, addDays } from './framework/zone';
import { checkTimes } from './framework/timeChecks';

export const CHECKIN_WINDOW_DAYS = 56;

export interface GoalArgs {
  action: 'query' | 'create' | 'update' | 'checkIn' | 'undoCheckIn' | 'remove' | 'restore';
  kind: GoalKindName;
  id?: string;
  title?: string;
  note?: string;
  targetAt?: string;
  targetNote?: string;
  done?: boolean;
  cadencePer?: 'day' | 'week';
  cadenceTimes?: number;
  day?: string;
}

export const GOAL_TOOL_DESCRIPTION = [
  '目标(有终点:期限或「什么算做到了」)和习惯(反复做、有频率):先 query 看有什么,再按查到的 id 改,绝不编 id。',
  '建目标必须有终点:targetAt(期限)或 targetNote(怎样算做到),至少一样,否则建不成 —— 那是还没问够,接着问他。',
  '习惯用 checkIn 打卡(将来的日子打不了,最多补 56 天前),打错了用 undoCheckIn 撤掉。',
  'remove 是软删:进垃圾箱,回执卡上有撤销,restore 能捡回来 —— 别跟用户说「删了就没了」。',
  '改习惯、收起(归档)这里做不了,让他去「习惯」「目标」那一页;从垃圾箱彻底清掉这里永远不会有(清掉就找不回来)。',
].join('\n');

export const GOAL_PARAMETERS = objectSchema(
  {
    action: oneOfConst(
      ['query', 'create', 'update', 'checkIn', 'undoCheckIn', 'remove', 'restore'],
      'query 查有什么;create 新建;update 改(只对目标);checkIn / undoCheckIn 打卡与撤销(只对习惯);remove 软删进垃圾箱,可找回;restore 从垃圾箱捡回来',
    ),
    kind: oneOfConst(['goal', 'habit'], 'goal 目标:有终点;habit 习惯:反复做的事'),
    id: { type: 'string', description: 'update、checkIn、undoCheckIn、remove、restore 要用:先 query 拿真实 id,绝不编;id 是内部的,别念给用户,他听的是标题' },
    title: { type: 'string', description: '标题' },
    note: { type: 'string', description: '备注' },
    targetAt: { type: 'string', pattern: PLAIN_DATE_PATTERN, description: '目标的期限,纯日期 YYYY-MM-DD;和 targetNote 至少给一样,否则目标建不成' },
    targetNote: { type: 'string', description: '目标怎样算做到了;和 targetAt 至少给一样' },
    done: { type: 'boolean', description: '标记目标已达成(true)或未达成(false)' },
    cadencePer: oneOfConst(['day', 'week'], '习惯的周期:每天或每周'),
    cadenceTimes: { type: 'integer', minimum: 1, description: '每个周期几次' },
    day: { type: 'string', pattern: PLAIN_DATE_PATTERN, description: '打卡的日子 YYYY-MM-DD,默认今天;将来的日子打不了;最多往前 56 天' },
  },
  { optional: ['id', 'title', 'note', 'targetAt', 'targetNote', 'done', 'cadencePer', 'cadenceTimes', 'day'], closed: true },
);

export const GOALS_UNREAD_MODEL = '(做不到:本机的目标和习惯这会儿没读出来,写进去的存不下来 —— **什么都没动**。别说已经办好,照实告诉他稍后再试)';
export const GOALS_UNREAD_USER = '本机的目标和习惯没读出来,这次没有写 —— 稍后再试';
export const GOAL_WOULD_HAVE_NO_END_MODEL =
  '(做不到:这样改完,这个目标就既没有期限(targetAt)也没有「怎样算做到」(targetNote)了 —— **什么都没改**。先问他:什么时候之前要做到,或者什么算做到了,带上其中一样再改)';
export const GOAL_WOULD_HAVE_NO_END_USER = '这样改完目标就没有终点了,没改 —— 它到什么时候、或者怎样算做到了?';
export const GOAL_WOULD_HAVE_NO_TITLE_MODEL = '(做不到:这样改完,这个目标就没有名字了 —— **什么都没改**。要改名就给一个不空的 title)';
export const GOAL_WOULD_HAVE_NO_TITLE_USER = '目标不能没有名字,这次没改';
export const GOAL_NOTHING_GIVEN_MODEL =
  '(没改:这次没给要改的内容 —— title、note、targetAt、targetNote 都是空的,也没有 done,**什么都没动**。别说「改好了」;问清他要改哪一样,带上新的内容再调)';
export const GOAL_NOTHING_GIVEN_USER = '没说要改成什么,这个目标没动';
const unread = (r: { ok: boolean; why?: string }) => !r.ok && r.why === 'not-written';
const unreadRefusal = () => toolError(GOALS_UNREAD_MODEL, GOALS_UNREAD_USER);

const str = (v: unknown) => (typeof v === 'string' ? v : '');
const given = (v: unknown) => typeof v === 'string' && v.trim() !== '';
const nounOf = (kind: GoalKindName) => (kind === 'habit' ? '习惯' : '目标');

// A deadline is a calendar day: the goals page compares and shows it as one.
function targetComplaint(args: GoalArgs): ToolOutcome | null {
  const bad = checkTimes([], [['targetAt', given(args.targetAt) ? str(args.targetAt).trim() : undefined]]);
  return bad ? toolError(bad, '期限没写清楚,这个目标没记上') : null;
}

async function query(ports: AgentPorts, args: GoalArgs): Promise<ToolOutcome> {
  const rows = args.kind === 'habit' ? await ports.repo.listHabits() : await ports.repo.listGoals();
  const lines = rows.map((r) => `[id=${r.id}] ${r.title}`);
  const textOut = lines.length ? lines.join('\n') : args.kind === 'habit' ? '一个习惯都还没有' : '一个目标都还没有';
  return toolOk(textOut, { display: { kind: args.kind, action: 'query', title: nounOf(args.kind) } });
}

async function create(ports: AgentPorts, args: GoalArgs): Promise<ToolOutcome> {
  const title = str(args.title).trim();
  if (!title) return toolProtocolError('缺少 title,建不了');
  if (args.kind === 'goal') {
    const badDay = targetComplaint(args);
    if (badDay) return badDay;
    const fields: { title: string; note?: string; targetAt?: string; targetNote?: string } = { title };
    if (given(args.note)) fields.note = str(args.note).trim();
    if (given(args.targetAt)) fields.targetAt = str(args.targetAt).trim();
    if (given(args.targetNote)) fields.targetNote = str(args.targetNote).trim();
    const r = await ports.repo.createGoal(fields);
    if (unread(r)) return unreadRefusal();
    if (!r.ok) {
      return toolError(
        '这个目标还没有终点,建不成。先问他:什么时候之前要做到(targetAt),或者什么算做到了(targetNote)—— 有一个就行,然后再调一次',
        '还差一样:这个目标到什么时候、或者怎样算做到了?',
      );
    }
    return toolOk(`记下了目标「${title}」`, { id: r.row.id, display: { kind: 'goal', action: 'create', title, undoable: false } });
  }
  const r = await ports.repo.createHabit({
    title,
    ...(given(args.note) ? { note: str(args.note).trim() } : {}),
    cadence: { per: args.cadencePer ?? 'day', times: args.cadenceTimes ?? 1 },
  });
  if (unread(r)) return unreadRefusal();
  if (!r.ok) return toolError('这个习惯没建成,什么都没动', '没能建起来 —— 什么都没动');
  return toolOk(`记下了习惯「${title}」`, { id: r.row.id, display: { kind: 'habit', action: 'create', title, undoable: false } });
}

async function update(ports: AgentPorts, args: GoalArgs): Promise<ToolOutcome> {
  if (args.kind === 'habit') return toolProtocolError('改习惯这儿做不了 —— 让他去「习惯」那一页改');
  const id = str(args.id).trim();
  if (!id) return toolProtocolError('缺少 id,无法定位要改的目标;先用 action=query 查');
  const badDay = targetComplaint(args);
  if (badDay) return badDay;
  // A blank text is a field not given: it never empties what the goal has.
  const patch: Record<string, unknown> = {};
  for (const k of ['title', 'note', 'targetAt', 'targetNote'] as const) if (given(args[k])) patch[k] = str(args[k]).trim();
  if (typeof args.done === 'boolean') patch.doneAt = args.done ? new Date(ports.clock.now()).toISOString() : undefined;
  // Nothing to write: answering "改好了" would tell him a change happened that did not.
  if (Object.keys(patch).length === 0) return toolProtocolError(GOAL_NOTHING_GIVEN_MODEL, GOAL_NOTHING_GIVEN_USER);
  const r = await ports.repo.updateGoal(id, patch);
  if (unread(r)) return unreadRefusal();
  if (!r.ok && r.why === 'no-target') return toolError(GOAL_WOULD_HAVE_NO_END_MODEL, GOAL_WOULD_HAVE_NO_END_USER);
  if (!r.ok && r.why === 'no-title') return toolError(GOAL_WOULD_HAVE_NO_TITLE_MODEL, GOAL_WOULD_HAVE_NO_TITLE_USER);
  if (!r.ok) return toolError('找不到那个目标,什么都没改', '没找到那个目标 —— 什么都没动');
  const title = r.row.title || str(args.title).trim() || '目标';
  return toolOk(`改好了「${title}」`, { id, display: { kind: 'goal', action: 'update', title, undoable: false } });
}

async function removeOrRestore(ports: AgentPorts, args: GoalArgs): Promise<ToolOutcome> {
  const removing = args.action === 'remove';
  const id = str(args.id).trim();
  if (!id) return toolProtocolError(`缺少 id,无法定位要${removing ? '删掉' : '捡回来'}的那一条;先用 action=query 查`);
  const noun = nounOf(args.kind);
  const r = removing ? await ports.repo.removeGoalOrHabit(args.kind, id) : await ports.repo.restoreGoalOrHabit(args.kind, id);
  if (unread(r)) return unreadRefusal();
  if (!r.ok) {
    return removing
      ? toolError(`找不到那个${noun},什么都没动`, `没找到那个${noun} —— 什么都没动`)
      : toolError(`垃圾箱里没有这条${noun},什么都没动`, '垃圾箱里没有它 —— 可能已经捡回来了,或者从没删过');
  }
  const title = r.row.title || noun;
  if (removing) {
    return toolOk(`删掉了${noun}「${title}」,在垃圾箱里`, {
      id,
      display: { kind: args.kind, action: 'update', title, undo: { kind: args.kind, id, op: 'restore' } },
    });
  }
  return toolOk(`把${noun}「${title}」捡回来了`, { id, display: { kind: args.kind, action: 'update', title, undoable: false } });
}

const hostContradiction = (action: string) =>
  new Error(`[goal] ${action}:宿主给了 ok:true 却又说 not-found —— 这一支本该在 !r.ok 那儿早退`);

async function checkIn(ports: AgentPorts, args: GoalArgs): Promise<ToolOutcome> {
  if (args.kind === 'goal') return toolProtocolError('打卡只对习惯,目标没有打卡这件事');
  const id = str(args.id).trim();
  if (!id) return toolProtocolError('缺少 id,无法定位要打卡的习惯;先用 action=query 查');
  const day = given(args.day) ? str(args.day).trim() : undefined;
  const bad = checkTimes([], [['day', day]]);
  if (bad) return toolError(bad, '日期没写清楚,这一次没记上');
  const zone = ports.clock.timeZone();
  const todayParts = partsIn(ports.clock.now(), zone, 'goal:checkIn');
  const today = isoDay(todayParts);
  if (args.action === 'checkIn') {
    const earliest = isoDay(addDays(todayParts, -CHECKIN_WINDOW_DAYS));
    if (day && day < earliest) {
      return toolError(
        `${day} 超出了可补的范围(最早 ${earliest}),这一次没有记`,
        `太久以前的补不了(最早 ${earliest})——「${day}」这一次没记上。要记的话,得在习惯页上手动改那一天。`,
      );
    }
    const r = await ports.repo.checkInHabit(id, day);
    if (unread(r)) return unreadRefusal();
    if (!r.ok) return toolError('找不到那个习惯,什么都没动', '没找到那个习惯 —— 什么都没动');
    if (r.wrote === 'not-found') return failureResult(ports, 'goal', '习惯', hostContradiction('checkIn'), { kind: 'habit', action: 'update', title: args.title });
    const title = r.row.title;
    const count = r.row.checkIns.length;
    const textOut =
      r.wrote === 'future'
        ? `${day ?? '那天'}还没到,记不了(最晚只能补到今天 ${today})——「${title}」这次没记上`
        : r.wrote === 'satisfied'
          ? `「${title}」这一期已经打满了,这次没有再加(一共 ${count} 次)`
          : `打上卡了,「${title}」一共打过 ${count} 次`;
    return toolOk(textOut, { id, display: { kind: 'habit', action: 'update', title, undoable: false } });
  }
  const r = await ports.repo.undoCheckInHabit(id, day);
  if (unread(r)) return unreadRefusal();
  if (!r.ok) return toolError('找不到那个习惯,什么都没动', '没找到那个习惯 —— 什么都没动');
  if (r.undone === 'not-found') return failureResult(ports, 'goal', '习惯', hostContradiction('undoCheckIn'), { kind: 'habit', action: 'update', title: args.title });
  const title = r.row.title;
  const count = r.row.checkIns.length;
  const textOut =
    r.undone === 'nothing-there'
      ? `${day ?? '今天'}「${title}」本来就没有打卡,没有可撤的(一共还是 ${count} 次)`
      : `撤掉了一次打卡,「${title}」还剩 ${count} 次`;
  return toolOk(textOut, { id, display: { kind: 'habit', action: 'update', title, undoable: false } });
}

export function goalTool(ports: AgentPorts): AgentTool<GoalArgs> {
  return {
    name: 'goal',
    label: '目标与习惯',
    description: GOAL_TOOL_DESCRIPTION,
    parameters: GOAL_PARAMETERS,
    async execute(_id, args) {
      try {
        switch (args.action) {
          case 'query':
            return await query(ports, args);
          case 'create':
            return await create(ports, args);
          case 'update':
            return await update(ports, args);
          case 'remove':
          case 'restore':
            return await removeOrRestore(ports, args);
          default:
            return await checkIn(ports, args);
        }
      } catch (err) {
        const action = args?.action === 'query' || args?.action === 'create' ? args.action : 'update';
        return failureResult(ports, 'goal', nounOf(args?.kind), err, { kind: args?.kind, action, title: str(args?.title) });
      }
    },
  };
}
