// The `slot` tool: blocks of the user's own working time reserved for a to-do. Lists a day or a span,
// creates, moves, ticks off and deletes slots, and clears the slots the assistant made on a day.
import type { AgentTool } from '../agent/types';
import type { AgentPorts, SlotRecord, SlotView } from '../ports/types';
import {
  askedFlag,
  checkTimes,
  failureResult,
  guarded,
  objectSchema,
  oneOfConst,
  plainDate,
  readMoment,
  requireAsked,
  reportToolFailure,
  shortTime,
  toolError,
  toolOk,
  toolProtocolError,
  zonedDateTime,
  type DisplayNote,
  type ToolOutcome,
} from './framework';
import { addDays, isoDay, partsIn } from './framework/zone';
import { scheduleUnreadable, scheduleUnreadRefusal, storedMoment } from './item/context';

export interface SlotArgs {
  action: 'query' | 'create' | 'update' | 'delete' | 'clearDay';
  todoId?: string;
  id?: string;
  startAt?: string;
  endAt?: string;
  day?: string;
  days?: number;
  asked?: boolean;
  done?: boolean;
}

export const SLOT_TOOL_DESCRIPTION =
  '用户说「帮我安排一下今天」「什么时候做这些」时用它。第一次排:先 query 这天已有的时间槽(再用 item query 看这天的日程),然后每条待办 create 一段。重排必须先 clearDay:听到「重新安排」「重排」「换个时间」「不对,再排一次」,第一步就是 clearDay,再一段一段 create —— 不清掉,新旧两套安排会叠在同一天。避开已有的日程,两段时间槽别重叠。';

export const SLOT_PARAMETERS = objectSchema(
  {
    action: oneOfConst(
      ['query', 'create', 'update', 'delete', 'clearDay'],
      '排一天的常规做法:先 query 看这天已有什么,再每条待办 create 一段;重排时先 clearDay,再一段一段 create',
    ),
    todoId: { type: 'string', description: 'create 必填:这段时间是给哪条待办的(系统提示或 item query 里的 id);query 可选:只看这条待办的时间槽(只在查的那天或 days 给的那几天里找)' },
    id: { type: 'string', description: 'update 和 delete 必填:时间槽自己的 id' },
    startAt: zonedDateTime('create 必填,update 可选:开始时刻'),
    endAt: zonedDateTime('create 必填,update 可选:结束时刻,必须晚于开始;缺了或不晚于开始会被拒'),
    day: plainDate('query 和 clearDay:哪一天,默认今天;clearDay 只看它'),
    days: { type: 'integer', minimum: 1, maximum: 31, description: 'query:从 day 起连着列几天(看这一周的安排 → 7);不给就是一天;别一天一天地试:回执最后一行会说清列到哪天为止' },
    asked: askedFlag(),
    done: { type: 'boolean', description: 'update:这段是否已经做完' },
  },
  {
    optional: ['todoId', 'id', 'startAt', 'endAt', 'day', 'days', 'asked', 'done'],
    closed: true,
    description:
      '时间槽是给某条待办留出的自己干活的时间,从来不是约会(约会是 item 的日程)。只有列出的这些字段;多给任何别的字段(note、title……)整次调用都会被拒,而且拒绝里不会说是哪个字段。',
  },
);

export const SLOT_SEARCH_DAYS = 60;
const pad = (n: number) => String(n).padStart(2, '0');
const str = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The list-style start, " – " and the end's hour:minute; the start alone without an end. */
export function slotTimeLabel(startAt: unknown, endAt: unknown): string {
  const start = shortTime(startAt);
  const end = readMoment(endAt);
  if (end === null) return start;
  const d = new Date(end);
  return `${start} – ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function slotLengthLabel(startAt: unknown, endAt: unknown): string {
  const s = readMoment(startAt);
  const e = readMoment(endAt);
  if (s === null || e === null) return '';
  const minutes = Math.round((e - s) / 60_000);
  if (minutes <= 0) return '';
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (h && m) return `${h} 小时 ${m} 分`;
  return h ? `${h} 小时` : `${m} 分钟`;
}

function today(ports: AgentPorts): ReturnType<typeof partsIn> {
  return partsIn(ports.clock.now(), ports.clock.timeZone(), 'slot:today');
}

function dayAfter(day: string, n: number): string {
  const [y, m, d] = day.split('-').map(Number);
  return isoDay(addDays({ year: y, month: m, day: d }, n));
}

async function query(ports: AgentPorts, args: SlotArgs): Promise<ToolOutcome> {
  const refused = requireAsked(args);
  if (refused) return refused;
  const first = str(args.day) || isoDay(today(ports));
  const days = typeof args.days === 'number' && args.days > 1 ? Math.floor(args.days) : 1;
  const last = days > 1 ? dayAfter(first, days - 1) : first;
  const all = days > 1 ? await ports.repo.listSlotsRange(first, last) : await ports.repo.listSlots(first);
  const todoId = str(args.todoId);
  const kept = todoId ? all.filter((s) => s.todoId === todoId) : all;
  const span = days > 1 ? `${first} 起到 ${last}` : first;
  const endLine = `(这份只到 ${last} 为止,再往后我这儿没有)`;
  const asked = args.asked as boolean;
  if (kept.length === 0) {
    const forTodo = todoId !== '' && all.length > 0;
    const head = forTodo ? `${span} 一共有 ${all.length} 段安排,但**没有一段**是给 [id=${todoId}] 留的。` : `${span} 还没排任何时间槽。`;
    const modelText = head + endLine + `(${span} 这个范围我查完了:同样的范围再问一次,答案还是这个。**别换个 id 再试** —— 要找就换 day / days 换个范围,范围不变就是真的没排过)`;
    return toolOk(modelText, {
      display: {
        kind: 'slot',
        action: 'query',
        asked,
        title: forTodo ? `${span} 里给这件事留的时间` : `${span} 的时间安排`,
        note: forTodo ? `没有;那段时间另有 ${all.length} 段别的事` : '暂无',
        items: [],
      },
    });
  }
  const lines = kept.map((s) => `[id=${s.id}] ${slotTimeLabel(s.startAt, s.endAt)} ${s.todoTitle?.trim() || s.todoId}${s.done ? '(已做完)' : ''}`);
  return toolOk(lines.join('\n') + '\n' + endLine, {
    display: {
      kind: 'slot',
      action: 'query',
      asked,
      title: `${span} 的时间安排`,
      note: `共 ${kept.length} 段`,
      items: kept.map((s) => ({ id: s.id, title: s.todoTitle?.trim() || '(待办已不在)', time: slotTimeLabel(s.startAt, s.endAt), kind: 'todo', done: s.done === true })),
    },
  });
}

async function clearDay(ports: AgentPorts, args: SlotArgs): Promise<ToolOutcome> {
  const day = str(args.day) || isoDay(today(ports));
  let before: SlotView[] = [];
  try {
    before = await ports.repo.listSlots(day);
  } catch (err) {
    reportToolFailure(ports, 'slot:snapshot', err);
  }
  const count = await ports.repo.clearSlots(day);
  const after = await ports.repo.listSlots(day).catch(() => before);
  const left = new Set(after.map((s) => s.id));
  const removed = before.filter((s) => !left.has(s.id));
  const n = typeof count === 'number' ? count : removed.length;
  const textOut = n > 0 ? `清掉了 ${day} 的 ${n} 段安排(你自己拖出来的那些留着)。` : `${day} 本来就没有我排的安排。`;
  const restorable: SlotRecord[] = removed.map(({ todoTitle: _t, ...s }) => s as SlotRecord);
  return toolOk(textOut, {
    display: {
      kind: 'slot',
      action: 'delete',
      title: `${day} 的时间安排`,
      note: `清掉 ${n} 段`,
      ...(removed.length > 0 ? { undo: { kind: 'slot' as const, id: day, op: 'restore' as const, patch: { slots: restorable } } } : { undoable: false as const }),
    },
  });
}

async function create(ports: AgentPorts, args: SlotArgs): Promise<ToolOutcome> {
  const todoId = str(args.todoId);
  if (!todoId) return toolProtocolError('缺少 todoId:要先知道这段时间是用来做哪条待办的');
  const startAt = str(args.startAt);
  const endAt = str(args.endAt);
  if (!startAt || !endAt) return toolProtocolError('缺少 startAt/endAt:时间槽得有起止');
  const s = readMoment(startAt)!;
  const e = readMoment(endAt)!;
  if (Math.round((e - s) / 60_000) <= 0) return toolProtocolError('结束时刻必须晚于开始时刻');
  // A slot for a to-do that is not there would stand on the calendar for nothing.
  const todo = await findTodo(ports, todoId);
  if (todo === null) {
    return toolError(
      `(做不到:没有 id 是「${todoId}」的待办,这段时间**没有排**。先用 item(action=query, kind=todo, asked=false) 查到那条待办的 id 再排;要是还没有这条待办,先用 item 建出来)`,
      '要排时间的那条待办不在了,这段没排上',
    );
  }
  const day = startAt.slice(0, 10);
  const sameDay = await ports.repo.listSlots(day);
  const clash = sameDay.find((o) => {
    const os = readMoment(o.startAt);
    const oe = readMoment(o.endAt);
    return os !== null && oe !== null && s < oe && os < e;
  });
  const sibling = sameDay.find((o) => o.todoId === todoId);
  const id = await ports.repo.createSlot(todoId, storedMoment(startAt), storedMoment(endAt));
  if (!id) return toolError('(没排上:这段时间没有写进日程 —— 别说「已排」,照实告诉他,稍后再试)', '没能排上这段时间');
  const title = todo?.trim() || '';
  const time = slotTimeLabel(startAt, endAt);
  const clashName = clash?.todoTitle?.trim() || '另一段';
  let textOut = '已排:' + time;
  if (clash) textOut += `(和「${clashName}」撞了)`;
  if (sibling) textOut += `。注意:这条待办今天已经有一段 ${slotTimeLabel(sibling.startAt, sibling.endAt)} 了——如果你是在重排,应该先 clearDay 再排`;
  const notes: DisplayNote[] = [];
  if (clash) notes.push({ tone: 'info', text: `和「${clashName}」的时间重叠了` });
  if (sibling) notes.push({ tone: 'info', text: `这条今天还有一段 ${slotTimeLabel(sibling.startAt, sibling.endAt)}` });
  return toolOk(textOut, {
    id,
    display: {
      kind: 'slot',
      action: 'create',
      title: title || '这段时间',
      time,
      sub: guarded(ports, 'slot:lasts', () => slotLengthLabel(startAt, endAt), ''),
      ...(notes.length ? { notes } : {}),
      undo: { kind: 'slot', id, op: 'remove' },
    },
  });
}

/** The open to-do's title; null when there is no such to-do; undefined when the list could not be read. */
async function findTodo(ports: AgentPorts, todoId: string): Promise<string | null | undefined> {
  try {
    const { todos } = await ports.repo.listUpcoming(3650);
    const t = todos.find((x) => x.id === todoId);
    if (t) return t.title;
    console.warn('[slot] 找不到待办', todoId, todos.map((x) => x.id));
    return null;
  } catch (err) {
    console.warn('[slot] 查待办标题失败', err);
    return undefined;
  }
}

type Found = { slot: SlotView } | { missing: true } | { unreadable: true };

async function findSlot(ports: AgentPorts, id: string): Promise<Found> {
  const base = today(ports);
  try {
    for (let n = -SLOT_SEARCH_DAYS; n <= SLOT_SEARCH_DAYS; n++) {
      const day = isoDay(addDays(base, n));
      const hit = (await ports.repo.listSlots(day)).find((s) => s.id === id);
      if (hit) return { slot: hit };
    }
  } catch (err) {
    reportToolFailure(ports, 'slot:find', err);
    return { unreadable: true };
  }
  return { missing: true };
}

const notFoundText = (id: string) =>
  `没找到 id 是「${id}」的那段安排,什么都没有动。先用 slot(action=query) 查一下那天有哪几段、id 各是什么,再按查到的 id 改`;
const UNREADABLE = '这会儿读不到这段安排,没有动它 —— 稍后再试';

async function remove(ports: AgentPorts, args: SlotArgs): Promise<ToolOutcome> {
  const id = str(args.id);
  if (!id) return toolProtocolError('缺少 id,无法定位要删的时间槽');
  const found = await findSlot(ports, id);
  if ('missing' in found) return toolError(notFoundText(id), notFoundText(id));
  if ('unreadable' in found) return toolError(UNREADABLE, UNREADABLE);
  const r = await ports.repo.deleteSlot(id);
  if (!r.ok) return toolError('这段安排没被删掉,什么都没动', '没能去掉那段安排 —— 什么都没动');
  const { todoTitle: _t, ...record } = r.row;
  return toolOk('已去掉这段安排', {
    id,
    display: { kind: 'slot', action: 'delete', title: '这段安排', time: slotTimeLabel(r.row.startAt, r.row.endAt), undo: { kind: 'slot', id, op: 'restore', patch: { slots: [record] } } },
  });
}

async function update(ports: AgentPorts, args: SlotArgs): Promise<ToolOutcome> {
  const id = str(args.id);
  if (!id) return toolProtocolError('缺少 id,无法定位要改的时间槽');
  const found = await findSlot(ports, id);
  if ('missing' in found) return toolError(notFoundText(id), notFoundText(id));
  if ('unreadable' in found) return toolError(UNREADABLE, UNREADABLE);
  const stored = found.slot;
  const startAt = str(args.startAt) || stored.startAt;
  const endAt = str(args.endAt) || stored.endAt;
  const s = readMoment(startAt);
  const e = readMoment(endAt);
  if (s === null || e === null || e <= s) return toolProtocolError('结束时刻必须晚于开始时刻');
  const patch: Partial<SlotRecord> = {};
  const previous: Record<string, unknown> = {};
  if (str(args.startAt)) {
    patch.startAt = storedMoment(startAt);
    previous.startAt = stored.startAt;
  }
  if (str(args.endAt)) {
    patch.endAt = storedMoment(endAt);
    previous.endAt = stored.endAt;
  }
  if (typeof args.done === 'boolean') {
    patch.done = args.done;
    previous.done = stored.done ?? false;
  }
  const r = await ports.repo.updateSlot(id, patch);
  if (!r.ok) return toolError('这段安排没被改到,什么都没动', '没能改动那段安排 —— 什么都没动');
  return toolOk('已改这段安排', {
    id,
    display: {
      kind: 'slot',
      action: 'update',
      title: stored.todoTitle?.trim() || '这段安排',
      time: slotTimeLabel(r.row.startAt, r.row.endAt),
      undo: { kind: 'slot', id, op: 'patch', patch: previous },
    },
  });
}

export function slotTool(ports: AgentPorts): AgentTool<SlotArgs> {
  return {
    name: 'slot',
    label: '时间槽',
    description: SLOT_TOOL_DESCRIPTION,
    parameters: SLOT_PARAMETERS,
    executionMode: 'sequential',
    async execute(_id, args) {
      try {
        const zone = ports.clock.timeZone();
        const bad =
          args.action === 'create' || args.action === 'update'
            ? checkTimes([['startAt', args.startAt], ['endAt', args.endAt]], [], zone)
            : args.action === 'query' || args.action === 'clearDay'
              ? checkTimes([], [['day', args.day]])
              : null;
        if (bad) return toolError(bad, '时间没写清楚,这段安排没记上');
        if (args.action !== 'query' && (await scheduleUnreadable(ports))) return scheduleUnreadRefusal();
        switch (args.action) {
          case 'query':
            return await query(ports, args);
          case 'clearDay':
            return await clearDay(ports, args);
          case 'create':
            return await create(ports, args);
          case 'update':
            return await update(ports, args);
          default:
            return await remove(ports, args);
        }
      } catch (err) {
        return failureResult(ports, 'slot', '时间槽', err, { kind: 'slot', action: args?.action === 'clearDay' ? 'delete' : String(args?.action ?? 'update') });
      }
    },
  };
}
