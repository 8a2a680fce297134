// The seven tools' texts as the local model reads them. The local server's context is small, and
// the full texts (written for the cloud model) would take most of it before the user says a word,
// so the local route sends these short forms instead: the same rules in fewer words, the shared
// time rule said once per tool instead of under every field. The parameters themselves (names,
// types, patterns, limits) stay exactly as they are, and so do the checks behind them: a call that
// breaks a rule gets the same refusal with the full explanation in its result.
import type { AgentTool, JsonSchema } from '../agent/types';

export interface LocalToolTexts {
  /** Replaces the tool's description. */
  description: string;
  /** Replaces the description of the parameters object, where it has one. */
  schema?: string;
  /** Replaces a field's description; nested fields by their path ("options.label"). */
  fields: Readonly<Record<string, string>>;
}

const ZONED = '时刻一律带时区偏移(如 2026-09-05T15:00:00+08:00),偏移照「当前时刻」那一行取,别猜。';
const ASKED = 'true=用户点名要看这份清单;false=你为了办事自己查的。必须写。';

export const LOCAL_TOOL_TEXTS: Readonly<Record<string, LocalToolTexts>> = {
  item: {
    description:
      '查看、新建、修改、完成、删除日程(event,有确定时间要去赴)和待办(todo,要做完的一件事)。用户要看清单时必须 action=query:卡片会列出条目,你只评论一句,别再念一遍。update/complete/delete 要 id(取自 query 或系统提示);id 绝不念给用户。写入立即生效,回执有撤销键。' +
      ZONED,
    schema:
      '没有 subtasks、tags、stage 字段。重复日程只能整个系列一起改。「分三步」这类:先查;没有就建一条待办、步骤写进备注;已有就只改它的备注、绝不新建,并让用户在那条上点「添加一步」。目标和标签只能在界面上挂。',
    fields: {
      action: 'query 显示清单卡片;complete 只对 todo',
      kind: 'both 只配 query',
      range: 'query 范围,默认 today;问某一天用 day',
      day: 'range=day 必填:今天或以后的 YYYY-MM-DD',
      calledAs: '用户说的是「提醒」就填 reminder',
      asked: ASKED,
      id: 'update/complete/delete 必填',
      title: 'create 必填',
      altStartAt: '拿不准时再给一个说得通的开始时刻,卡片上可切换',
      ambiguousNote: '配 altStartAt:为什么拿不准',
      startAt: '日程开始;update 只给它 = 整块挪动、保持时长',
      endAt: '日程结束,晚于开始;只在改时长时给,绝不默认加一小时',
      dueAt: '待办截止;用户这一轮没说时间就不给,绝不沿用以前的日期',
      location: '日程地点',
      url: '日程的线上会议链接(放这里,不放备注);绝不编造',
      note: '备注',
      priority: '待办优先级',
      goalId: '待办挂到的目标 id,先用 goal 查,别猜',
      remindBeforeMin: '日程提前几分钟提醒(给了就不用另调 reminder)',
      repeat: '日程重复;custom 配 repeatEvery;绝不拆成多条',
      repeatEvery: 'custom:每几周或每几个月',
      repeatUnit: 'custom 的单位,默认 week',
      repeatWeekdays: 'custom 按周:星期几,0=周日',
      allDay: '全天,不带具体时刻(日程不给结束)',
      occurrenceDay: '重复日程的某一次的日子:配 delete 只跳过那次;改不了单独一次',
    },
  },
  slot: {
    description:
      '给待办排干活的时间(「帮我安排一下今天」)。先 query 这天已有的时间槽并用 item query 看日程,再每条待办 create 一段;重排第一步必须 clearDay,再逐段 create。避开日程,时间槽别重叠。' +
      ZONED,
    schema: '时间槽是给待办留的干活时间,不是约会。只有这些字段,多给任何字段整次被拒。',
    fields: {
      action: '先 query 再 create;重排先 clearDay',
      todoId: 'create 必填:哪条待办的 id;query 可选:只看这条的',
      id: 'update/delete 必填:时间槽的 id',
      startAt: 'create 必填:开始',
      endAt: 'create 必填:结束,晚于开始',
      day: 'query/clearDay 的日子,默认今天',
      days: 'query 从 day 起连着列几天',
      asked: ASKED,
      done: 'update:是否做完',
    },
  },
  reminder: {
    description: '单独的提醒(「20 分钟后提醒我看火」);日程的提前提醒用 item 的 remindBeforeMin,绝不用这个。set 先给用户确认卡。' + ZONED,
    schema: '设、延后或取消单独的提醒。',
    fields: {
      action: 'set 设;snooze 延后;cancel 取消',
      id: 'snooze/cancel 必填',
      title: 'set 必填:提醒什么',
      time: 'set 必填:何时响;用户没说时刻就先问,绝不替他挑',
      untilMin: '延后几分钟,默认 10',
    },
  },
  memory: {
    description:
      '长期记住用户的事实(称呼、习惯、在意的人和事),或检索。用户说「记住…」用 add。系统提示里只有最近 8 条:用户问「你记得什么」必须 search(query 留空),回答带总数。add/update/delete 先给确认卡。',
    schema: '长期记忆。',
    fields: {
      action: 'search 只读;add/update/delete 要确认',
      id: 'update/delete 必填',
      content: 'add/update 必填:要记的事实',
      query: 'search 关键词;留空=按最近列',
      topK: '返回条数,默认 5',
      asked: 'search 必填。' + ASKED,
    },
  },
  goal: {
    description:
      '目标(有终点)和习惯(有频率):先 query,按查到的 id 改,绝不编 id。建目标要有 targetAt 或 targetNote,没有就接着问。习惯用 checkIn 打卡(将来的日子不行,最多补 56 天),打错用 undoCheckIn。remove 是软删,可 restore,别说删了就没了。改习惯、归档、彻底清掉做不了,让他去「习惯」「目标」页。',
    fields: {
      action: 'update 只对目标;checkIn/undoCheckIn 只对习惯;remove 软删;restore 捡回',
      kind: 'goal 目标;habit 习惯',
      id: '先 query 拿真实 id;别念给用户',
      title: '标题',
      note: '备注',
      targetAt: '目标期限 YYYY-MM-DD',
      targetNote: '怎样算做到',
      done: '目标是否达成',
      cadencePer: '习惯周期',
      cadenceTimes: '每个周期几次',
      day: '打卡日 YYYY-MM-DD,默认今天',
    },
  },
  ask: {
    description: '让用户在 2 到 4 个清楚的做法里选一个(按钮比打字快)。只问要他拍板的;自己能判断的别问;别拿它写日程、待办或记忆。',
    schema: '界面显示成可点的按钮。',
    fields: {
      question: '一句直接的问题',
      options: '2 到 4 个,多了先合并',
      'options.label': '不超过 12 个字',
      'options.description': '选了会怎样',
      multi: '允许多选',
    },
  },
  focus: {
    description: '只读查专注(番茄钟)账:分钟、番茄数、按待办分布。开不了也停不了计时:要开番茄钟就直说做不到,让他去侧栏「专注」。',
    fields: {
      action: '只读',
      range: 'today,或 range 配 from/to',
      from: 'range 起始日,含',
      to: 'range 结束日,含',
      asked: ASKED,
    },
  },
};

function shorten(schema: JsonSchema, texts: LocalToolTexts, path: string): JsonSchema {
  const out: JsonSchema = { ...schema };
  if (typeof schema.description === 'string') {
    const short = path === '' ? texts.schema : texts.fields[path];
    if (short !== undefined) out.description = short;
  }
  const props = schema.properties as Record<string, JsonSchema> | undefined;
  if (props && typeof props === 'object') {
    out.properties = Object.fromEntries(Object.entries(props).map(([k, v]) => [k, shorten(v, texts, path ? `${path}.${k}` : k)]));
  }
  const items = schema.items as JsonSchema | undefined;
  if (items && typeof items === 'object' && !Array.isArray(items)) out.items = shorten(items, texts, path);
  return out;
}

/** The tool's name, description and parameters as the local route sends them. */
export function localToolText(tool: Pick<AgentTool<any, any>, 'name' | 'description' | 'parameters'>): { name: string; description: string; parameters: JsonSchema } {
  const texts = LOCAL_TOOL_TEXTS[tool.name];
  if (!texts) return { name: tool.name, description: tool.description, parameters: tool.parameters };
  return { name: tool.name, description: texts.description, parameters: shorten(tool.parameters, texts, '') };
}
