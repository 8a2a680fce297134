// The `item` tool's parameters, its descriptions for the model, and the fields each action may carry.
import { askedFlag, objectSchema, oneOfConst, plainDate, zonedDateTime } from '../framework';

export type ItemAction = 'query' | 'create' | 'update' | 'complete' | 'delete';
export type ItemKind = 'event' | 'todo' | 'both';

export interface ItemArgs {
  action: ItemAction;
  kind: ItemKind;
  range?: 'today' | 'week' | 'all' | 'day';
  day?: string;
  calledAs?: 'reminder' | 'event' | 'todo';
  asked?: boolean;
  id?: string;
  title?: string;
  altStartAt?: string;
  ambiguousNote?: string;
  startAt?: string;
  endAt?: string;
  dueAt?: string;
  location?: string;
  url?: string;
  note?: string;
  priority?: 'high' | 'mid' | 'low';
  goalId?: string;
  remindBeforeMin?: number;
  repeat?: 'none' | 'daily' | 'weekdays' | 'weekly' | 'monthly' | 'custom';
  repeatEvery?: number;
  repeatUnit?: 'week' | 'month';
  repeatWeekdays?: number[];
  allDay?: boolean;
  occurrenceDay?: string;
  [extra: string]: unknown;
}

export const ITEM_TOOL_DESCRIPTION = [
  '查看、新建、修改、完成、删除日程(event)和待办(todo)。有确定时间要去赴的是日程,要做完的一件事是待办。',
  '用户想看自己的清单(「我今天有什么待办」「这周的安排」)时必须调用 action=query:聊天里会显示一张清单卡片,你只用一句话评论,不要把条目再念一遍。',
  'update、complete、delete 需要 id,取自 query 结果或系统提示。写入立即生效,回执上有撤销键。',
  'id 只是内部用来定位的,绝不念给用户,他听到的是标题。',
].join('\n');

export const ITEM_SCHEMA_DESCRIPTION = [
  '写入立即生效,回执给用户一个撤销键。',
  '没有 subtasks、tags、stage 这些字段(多给的字段会被悄悄丢掉,用户什么都看不到)。待办可以带 goalId。',
  '重复日程只能整个系列一起改,改不了其中某一次。',
  '「分三步」这类要求先查这条是否已存在:不存在就建一条待办,把步骤写进备注,并告诉用户步骤要在界面里加;已存在就绝不新建,改它的备注,并告诉用户在那条待办上点「添加一步」(新建会留下两条同名记录,第一条原封不动)。',
  '目标和标签只能在界面上挂。',
].join('\n');

export const ITEM_PARAMETERS = objectSchema(
  {
    action: oneOfConst(['query', 'create', 'update', 'complete', 'delete'], 'query 会显示一张清单卡片;complete 只对 kind=todo'),
    kind: oneOfConst(
      ['event', 'todo', 'both'],
      'event:有确定时间要去赴的事;todo:要做完的一件事;both 只能配 query,写入带 both 会被拒',
    ),
    range: oneOfConst(
      ['today', 'week', 'all', 'day'],
      'query 的范围,默认 today。问某一天就用 day 配 day 字段,别用 all(all 会铺开好几个月);几天连着问没有专门的范围:用 week,或每天各查一次 day,绝不只按第一天回答',
    ),
    day: plainDate('range=day 时必填:查哪一天;只能查今天或以后'),
    calledAs: oneOfConst(
      ['reminder', 'event', 'todo'],
      '用户刚才怎么称呼这一条;他说的是提醒(「取消提醒」「把提醒挪到 8 点」)就填 reminder(单独的提醒存成日程),回执好用他的说法',
    ),
    asked: askedFlag(),
    id: { type: 'string', description: 'update、complete、delete 必填:系统提示或 query 结果里条目带的 id' },
    title: { type: 'string', description: 'create 必填(空字符串算没给);update 可选' },
    altStartAt: zonedDateTime(
      '拿不准时间时,再给一个同样说得通的开始时刻(比如「下周三」跨月时的另一个周三);它从不挡住创建:条目按 startAt 建,卡片上提供切换',
    ),
    ambiguousNote: { type: 'string', description: '配 altStartAt:一句话说清为什么这个时间拿不准' },
    startAt: zonedDateTime(
      '日程开始,ISO 8601 带偏移(例 2026-08-25T15:00:00+09:00);update 时要整块挪动就只给 startAt,结束跟着走,保持时长',
    ),
    endAt: zonedDateTime('日程结束;update 时只在改时长时给;绝不默认成开始加一小时;必须晚于开始'),
    dueAt: zonedDateTime(
      '待办截止;用户这一轮的话里没有时间线索时不要用(待办照样建,只是不带截止,回执会说明);绝不把以前某一轮的日期带过来',
    ),
    location: { type: 'string', description: '只对日程:地点' },
    url: {
      type: 'string',
      maxLength: 500,
      pattern: '^[hH][tT][tT][pP][sS]?://',
      description: '只对日程:线上链接(视频会议、文档);贴来的邀请里的 zoom、meet、腾讯会议链接放这里,不放备注;别的协议(包括脚本链接)会被拒;绝不编造',
    },
    note: { type: 'string', description: '备注' },
    priority: oneOfConst(['high', 'mid', 'low'], '只对待办:优先级'),
    goalId: {
      type: 'string',
      maxLength: 64,
      description: '只对待办:挂到哪个目标下,id 取自 goal 工具的回执或目标页;先查目标,别猜;不存在的目标会被拒;日程没有目标,给了会丢掉',
    },
    remindBeforeMin: {
      type: 'integer',
      minimum: 0,
      maximum: 1440,
      description: '只对日程:提前几分钟提醒;给了它就有提醒,不用另调 reminder;超出范围会被拒',
    },
    repeat: oneOfConst(
      ['none', 'daily', 'weekdays', 'weekly', 'monthly', 'custom'],
      '只对日程;custom = 每 N 周或每 N 个月,要配 repeatEvery;绝不把一个重复拆成好几条一次性的日程',
    ),
    repeatEvery: { type: 'integer', minimum: 1, maximum: 52, description: 'repeat=custom 时必填:每几周或每几个月一次(「每两周」→ 2)' },
    repeatUnit: oneOfConst(['week', 'month'], '配 repeat=custom;默认 week'),
    repeatWeekdays: {
      type: 'array',
      items: { type: 'integer', minimum: 0, maximum: 6 },
      description: '配 repeat=custom 按周:星期几,0 = 周日 … 6 = 周六;默认开始那天的星期',
    },
    allDay: {
      type: 'boolean',
      description: '日程:全天、不带具体时刻(开始给那天的任意时刻,不给结束;绝不写 00:00 到 23:59);待办:那天之内做完,不带时刻(是那一天,不是午夜)',
    },
    occurrenceDay: plainDate(
      '只用于重复日程的某一次(「这周五那次不用开了」→ 那天的日期):配 delete 跳过那一天,系列其余不变;配 update 会被拒,因为改不了单独一次(要改就改整个系列,或让用户在日历上点那一次);绝不新建一条再留着旧的;别的用法会被丢掉',
    ),
  },
  {
    optional: [
      'range', 'day', 'calledAs', 'asked', 'id', 'title', 'altStartAt', 'ambiguousNote', 'startAt', 'endAt', 'dueAt', 'location', 'url', 'note',
      'priority', 'goalId', 'remindBeforeMin', 'repeat', 'repeatEvery', 'repeatUnit', 'repeatWeekdays', 'allDay', 'occurrenceDay',
    ],
    description: ITEM_SCHEMA_DESCRIPTION,
  },
);

export const KNOWN_FIELDS: ReadonlySet<string> = new Set(Object.keys(ITEM_PARAMETERS.properties as object));

const EVENT_FIELDS = ['startAt', 'endAt', 'location', 'url', 'remindBeforeMin', 'repeat', 'repeatEvery', 'repeatUnit', 'repeatWeekdays', 'allDay', 'occurrenceDay'];
const TODO_FIELDS = ['dueAt', 'priority', 'goalId'];
const WRITE_COMMON = ['action', 'kind', 'title', 'note', 'calledAs', 'altStartAt', 'ambiguousNote'];

/** The fields an action may carry; null for an action outside the list (nothing is removed). */
export function tierOf(action: unknown, kind: unknown): ReadonlySet<string> | null {
  switch (action) {
    case 'query':
      return new Set(['action', 'kind', 'range', 'day', 'asked']);
    case 'complete':
    case 'delete':
      return new Set(['action', 'kind', 'title', 'note', 'calledAs', 'id', ...(kind === 'event' ? ['occurrenceDay'] : [])]);
    case 'create':
    case 'update': {
      const extra = kind === 'event' ? EVENT_FIELDS : kind === 'todo' ? TODO_FIELDS : [...EVENT_FIELDS, ...TODO_FIELDS];
      return new Set([...WRITE_COMMON, ...extra, ...(action === 'update' ? ['id'] : [])]);
    }
    default:
      return null;
  }
}

export const UNKNOWN_LABELS: Readonly<Record<string, string>> = { subtasks: '子任务', tags: '标签', stage: '阶段' };
