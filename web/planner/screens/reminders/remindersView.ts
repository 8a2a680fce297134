// What the reminders screen derives from the day's reminders, the schedule and the care settings:
// the rows and their groups, the state texts, tomorrow's preview and the rule rows. Pure: every
// function takes the time it judges by.
import { dayjs } from '../../../shell/dates';
import { eventReminderAt, holdReasonOf, lateLabel, reminderDueAt, type ReminderItem, type ReminderKind } from '../../reminders';
import type { CareSettings } from '../../reminders';
import { dayKey, occurrencesOn, todoHasTime, type EventRecord, type TodoRecord } from '../../schedule';

export type Hue = 'accent' | 'cyan' | 'warn' | 'slot' | 'success';
export type Tone = 'success' | 'warn' | 'faint' | 'slot' | 'sub' | 'line';

export const KIND_STYLE: Record<ReminderKind, { tag: string; hue: Hue }> = {
  event: { tag: '日程', hue: 'accent' },
  todo: { tag: '待办', hue: 'accent' },
  care_water: { tag: '关怀', hue: 'cyan' },
  care_sit: { tag: '关怀', hue: 'cyan' },
  daily_brief: { tag: '系统', hue: 'warn' },
  daily_review: { tag: '系统', hue: 'slot' },
};

export type RuleKey = 'brief' | 'review' | 'water' | 'sit' | 'quiet' | 'meeting' | 'eventLead' | 'todoLead';

export const RULE_STYLE: Record<RuleKey, { hue: Hue }> = {
  brief: { hue: 'warn' },
  review: { hue: 'slot' },
  water: { hue: 'cyan' },
  sit: { hue: 'cyan' },
  quiet: { hue: 'slot' },
  meeting: { hue: 'slot' },
  eventLead: { hue: 'accent' },
  todoLead: { hue: 'accent' },
};

export const EMPTY_TEXT = ['今天没有要响的。', '去日程页记点什么,或者在「规则」里打开早安简报。'];
export const NOT_UNDOABLE_TEXT = '这条已经不在可撤销的状态了';
const HOUR = 3_600_000;
const MIN = 60_000;

export const hhmm = (t: number) => dayjs(t).format('HH:mm');

export interface ReminderRow {
  key: string;
  at: number;
  title: string;
  kind: ReminderKind;
  item?: ReminderItem;
  src?: { kind: 'event' | 'todo'; id: string };
  lead?: string;
}

export const HELD_TEXT: Record<string, string> = {
  meeting: '会议期间先压住',
  paused: '暂停期间先压住',
  carried: '昨天没送到,等补发',
  quiet: '勿扰期间先压住',
};

export const heldText = (heldBy: ReminderItem['heldBy']) => HELD_TEXT[holdReasonOf(heldBy)] ?? HELD_TEXT.quiet;

export interface RowContext {
  now: number;
  care: Pick<CareSettings, 'waterEveryH'>;
  /** "ev:" + event id → today's start, "td:" + to-do id → due time. */
  sourceTimes: Map<string, number>;
}

/** Source times of today's occurrences and of to-dos with a due time. */
export function sourceTimesOf(events: EventRecord[], todos: TodoRecord[], now: number): Map<string, number> {
  const times = new Map<string, number>();
  for (const o of occurrencesOn(events, now)) times.set(`ev:${o.event.id}`, Date.parse(o.startAt));
  for (const t of todos) if (t.dueAt && Number.isFinite(Date.parse(t.dueAt))) times.set(`td:${t.id}`, Date.parse(t.dueAt));
  return times;
}

export function leadOf(item: ReminderItem, ctx: RowContext): string | undefined {
  if (item.state === 'snoozed' && item.snoozeUntil !== undefined && item.snoozeUntil >= ctx.now) return `已推后 · 原定 ${hhmm(item.fireAt)}`;
  if (item.state === 'quiet_held') return heldText(item.heldBy);
  if (item.state === 'pending' && item.fireAt <= ctx.now) return '还没响,等补发';
  if (item.kind === 'care_water') return `距上次 ${ctx.care.waterEveryH} 小时`;
  if (item.kind === 'care_sit') return undefined;
  const key = item.refId ? `${item.kind === 'todo' ? 'td' : 'ev'}:${item.refId}` : '';
  const source = ctx.sourceTimes.get(key);
  if (source === undefined) return undefined;
  const minutes = Math.round((source - item.fireAt) / MIN);
  if (minutes <= 0) return undefined;
  if (minutes < 60) return `提前 ${minutes} 分钟`;
  const hours = Math.round(minutes / 60);
  return item.kind === 'todo' ? `截止前 ${hours} 小时` : `提前 ${hours} 小时`;
}

export function rowOf(item: ReminderItem, ctx: RowContext): ReminderRow {
  const src = item.refId && (item.kind === 'event' || item.kind === 'todo') ? { kind: item.kind, id: item.refId } : undefined;
  const lead = leadOf(item, ctx);
  return { key: item.id, at: reminderDueAt(item), title: item.title, kind: item.kind, item, ...(src ? { src } : {}), ...(lead ? { lead } : {}) };
}

export interface ReminderGroups {
  soon: ReminderRow[];
  later: ReminderRow[];
  tomorrow: ReminderRow[];
  missed: ReminderRow[];
  past: ReminderRow[];
}

const byAt = (a: ReminderRow, b: ReminderRow) => a.at - b.at;
const byAtDesc = (a: ReminderRow, b: ReminderRow) => b.at - a.at;

/** Today's rows by what happens to them next; tomorrow's come from the schedule. */
export function groupReminders(items: readonly ReminderItem[], ctx: RowContext, tomorrow: ReminderRow[]): ReminderGroups {
  const endOfDay = dayjs(ctx.now).endOf('day').valueOf();
  const upcoming: ReminderRow[] = [];
  const missed: ReminderRow[] = [];
  const past: ReminderRow[] = [];
  let water = false;
  let sit = false;
  const sorted = [...items].sort((a, b) => reminderDueAt(a) - reminderDueAt(b));
  for (const it of sorted) {
    const due = reminderDueAt(it);
    if (it.state === 'quiet_held' || (it.state === 'pending' && it.fireAt <= ctx.now)) {
      missed.push(rowOf(it, ctx));
    } else if ((it.state === 'pending' || it.state === 'snoozed') && due >= ctx.now) {
      // Only the next water prompt and the next sitting prompt are worth listing.
      if (it.kind === 'care_water' && water) continue;
      if (it.kind === 'care_sit' && sit) continue;
      if (it.kind === 'care_water') water = true;
      if (it.kind === 'care_sit') sit = true;
      if (due <= endOfDay) upcoming.push(rowOf(it, ctx));
    } else {
      past.push(rowOf(it, ctx));
    }
  }
  upcoming.sort(byAt);
  return {
    soon: upcoming.filter((r) => r.at <= ctx.now + 2 * HOUR),
    later: upcoming.filter((r) => r.at > ctx.now + 2 * HOUR),
    tomorrow,
    missed: missed.sort(byAtDesc),
    past: past.sort(byAtDesc),
  };
}

export const isEmpty = (g: ReminderGroups) =>
  g.soon.length + g.later.length + g.tomorrow.length + g.missed.length + g.past.length === 0;

function atTime(day: dayjs.Dayjs, hm: string): number {
  const [h, m] = String(hm ?? '').split(':');
  return day.hour(Number(h) || 0).minute(Number(m) || 0).second(0).millisecond(0).valueOf();
}

/** What will ring tomorrow, built from the schedule and the care settings (the engine only knows today). */
export function tomorrowRows(
  events: EventRecord[],
  todos: TodoRecord[],
  care: Pick<CareSettings, 'defaultRemindMin' | 'todoRemindTime' | 'brief' | 'briefTime' | 'review' | 'reviewTime' | 'quietStart' | 'quietEnd'>,
  now: number,
): ReminderRow[] {
  const day = dayjs(now).add(1, 'day').startOf('day');
  const key = dayKey(day);
  const rows: ReminderRow[] = [];
  for (const o of occurrencesOn(events, day)) {
    const lead = typeof o.event.remindBeforeMin === 'number' ? o.event.remindBeforeMin : care.defaultRemindMin;
    const allDay = o.event.allDay === true;
    rows.push({
      key: `tm-ev:${o.event.id}`,
      at: eventReminderAt({ startAt: Date.parse(o.startAt), remindBeforeMin: lead, allDay }, { start: care.quietStart, end: care.quietEnd }),
      title: o.event.title,
      kind: 'event',
      src: { kind: 'event', id: o.event.id },
      // An all-day event rings in the morning of its day: a lead of minutes does not say when.
      ...(allDay ? {} : { lead: `提前 ${lead} 分钟` }),
    });
  }
  for (const t of todos) {
    if (t.done || !t.dueAt || dayKey(t.dueAt) !== key) continue;
    rows.push({
      key: `tm-td:${t.id}`,
      at: todoHasTime(t) ? Date.parse(t.dueAt) : atTime(day, care.todoRemindTime),
      title: t.title,
      kind: 'todo',
      src: { kind: 'todo', id: t.id },
    });
  }
  if (care.brief) rows.push({ key: 'tm-brief', at: atTime(day, care.briefTime), title: '早安简报', kind: 'daily_brief' });
  if (care.review) rows.push({ key: 'tm-review', at: atTime(day, care.reviewTime), title: '晚间回顾', kind: 'daily_review' });
  return rows.sort(byAt).map((r) => ({ ...r, lead: r.lead ? `明天 · ${r.lead}` : '明天' }));
}

/** The state of a reminder as the past list and the panels say it. */
export function reminderStateText(item: ReminderItem, now: number): { text: string; tone: Tone } {
  switch (item.state) {
    case 'done':
      return { text: '已勾掉', tone: 'success' };
    case 'snoozed':
      return { text: `${item.snoozeUntil !== undefined ? hhmm(item.snoozeUntil) : ''} 再响`, tone: 'warn' };
    case 'skipped':
      return { text: item.note || '已跳过', tone: 'faint' };
    case 'quiet_held':
      return { text: heldText(item.heldBy) + (item.kind === 'daily_brief' ? '(午后就不补了)' : ''), tone: 'slot' };
    case 'pending':
      return item.fireAt > now ? { text: '还没到', tone: 'sub' } : { text: '还没响,等补发', tone: 'warn' };
    default: {
      const late = lateLabel(item);
      return late ? { text: late, tone: 'warn' } : { text: '没理', tone: 'line' };
    }
  }
}

/** The time column of a row: "昨天" for a reminder held over from yesterday. */
export const rowTime = (row: ReminderRow) =>
  row.item?.state === 'quiet_held' && row.item.heldBy === 'carried' ? '昨天' : hhmm(row.at);

// ——— Rules ———

export type RuleGroup = '每天定时' | '生活关怀' | '安静' | '默认提前量';
export const RULE_GROUPS: RuleGroup[] = ['每天定时', '生活关怀', '安静', '默认提前量'];

export interface RuleRowView {
  key: RuleKey;
  group: RuleGroup;
  name: string;
  desc: string;
  next?: string;
  /** A switch (with its small text) or a value chip. */
  right: { switch: boolean; sub: string } | { pick: string };
}

export const leadText = (n: number) => (n === 0 ? '准点' : `提前 ${n} 分钟`);
export const leadChoiceText = (n: number) => (n === 0 ? '准点响' : `提前 ${n} 分钟`);

export const isRuleOn = (key: RuleKey, care: CareSettings): boolean | null => {
  if (key === 'brief') return care.brief;
  if (key === 'review') return care.review;
  if (key === 'water') return care.careEnabled && care.water;
  if (key === 'sit') return care.careEnabled && care.sit;
  if (key === 'meeting') return care.meeting;
  return null;
};

/** The patch a rule's switch writes: a care prompt switched on while care is off turns care on too. */
export function switchPatch(key: RuleKey, care: CareSettings): Partial<CareSettings> {
  if (key === 'water' || key === 'sit') {
    if (!care.careEnabled) return { careEnabled: true, [key]: true };
    return { [key]: !care[key] };
  }
  if (key === 'brief' || key === 'review' || key === 'meeting') return { [key]: !care[key] };
  return {};
}

const onOff = (on: boolean) => (on ? '开' : '关');

export function ruleRows(care: CareSettings, items: readonly ReminderItem[], now: number, sittingMin: number): RuleRowView[] {
  const pendingOf = (kind: ReminderKind) => items.filter((i) => i.kind === kind && i.state === 'pending').sort((a, b) => a.fireAt - b.fireAt);
  const nextDaily = (kind: ReminderKind, time: string) => {
    const today = pendingOf(kind)[0];
    return `下次 ${today ? `今天 ${hhmm(today.fireAt)}` : `明天 ${time}`}`;
  };
  const water = items.filter((i) => i.kind === 'care_water');
  const nextWater = pendingOf('care_water').find((i) => i.fireAt >= now);
  const waterOn = care.careEnabled && care.water;
  const sitOn = care.careEnabled && care.sit;
  return [
    {
      key: 'brief',
      group: '每天定时',
      name: '早安简报',
      desc: '今日日程 + 待办摘要 + 一句天气',
      ...(care.brief ? { next: nextDaily('daily_brief', care.briefTime) } : {}),
      right: { switch: care.brief, sub: care.briefTime },
    },
    {
      key: 'review',
      group: '每天定时',
      name: '晚间回顾',
      desc: '完成情况 + 未完成一键顺延',
      ...(care.review ? { next: nextDaily('daily_review', care.reviewTime) } : {}),
      right: { switch: care.review, sub: care.reviewTime },
    },
    {
      key: 'water',
      group: '生活关怀',
      name: '喝水',
      desc: `每 ${care.waterEveryH} 小时 · 只在 09:00 – 18:00 之间`,
      ...(waterOn
        ? {
            next: `${nextWater ? `下次 ${hhmm(nextWater.fireAt)}` : '今天不再响'} · 今天已 ${water.filter((i) => i.state !== 'pending').length} 次`,
          }
        : {}),
      right: { switch: waterOn, sub: onOff(waterOn) },
    },
    {
      key: 'sit',
      group: '生活关怀',
      name: '久坐',
      desc: `Mivo 在前台累计满 ${care.sitEveryMin} 分钟 · 不装系统钩子`,
      ...(sitOn ? { next: `已坐 ${sittingMin} 分钟` } : {}),
      right: { switch: sitOn, sub: onOff(sitOn) },
    },
    {
      key: 'quiet',
      group: '安静',
      name: '勿扰时段',
      desc: '只记不响;日程和待办出来后合并补发一条摘要',
      next: `今晚 ${care.quietStart} 起 · 到 ${care.quietEnd}`,
      right: { pick: `${care.quietStart} – ${care.quietEnd}` },
    },
    {
      key: 'meeting',
      group: '安静',
      name: '会议中静默',
      desc: '日程进行中压掉关怀和待办,不压下一个日程',
      right: { switch: care.meeting, sub: onOff(care.meeting) },
    },
    {
      key: 'eventLead',
      group: '默认提前量',
      name: '日程提醒',
      desc: '新建日程时默认带上,单条可改',
      right: { pick: leadText(care.defaultRemindMin) },
    },
    {
      key: 'todoLead',
      group: '默认提前量',
      name: '待办提醒',
      desc: '只定了日期、没定时刻的待办,当天几点响',
      right: { pick: `截止当天 ${care.todoRemindTime}` },
    },
  ];
}

export interface RuleTexts {
  category: string;
  rows: [string, string][];
  explain: string[];
}

export function ruleTexts(key: RuleKey, care: CareSettings): RuleTexts {
  const ways = 'Toast 摘要 + 主窗完整卡片';
  const light = '托盘角标 + 应用内轻提示 · 不抢焦点';
  switch (key) {
    case 'brief':
      return {
        category: '每天定时 · 系统内置',
        rows: [
          ['时间', `每天 ${care.briefTime}`],
          ['内容', '今日日程 + 未完待办 + 一句天气'],
          ['方式', ways],
          ['过期', '当天午前仍补发,过午就跳过'],
        ],
        explain: ['系统内置,不能删,只能关。关掉之后「晚间回顾」不受影响。城市留空简报就不带天气那一句 —— 不会拿一个猜的城市糊弄你。'],
      };
    case 'review':
      return {
        category: '每天定时 · 系统内置',
        rows: [
          ['时间', `每天 ${care.reviewTime}`],
          ['内容', '今天勾掉了什么 + 没完成的一键顺延'],
          ['方式', ways],
          ['过期', '直接跳过,不补发'],
        ],
        explain: ['系统内置,不能删,只能关。它只统计今天,不翻旧账。'],
      };
    case 'water':
      return {
        category: '生活关怀 · 系统内置',
        rows: [
          ['间隔', `每 ${care.waterEveryH} 小时`],
          ['时段', '09:00 – 18:00'],
          ['方式', light],
          ['过期', '直接跳过,不补发'],
        ],
        explain: ['系统内置,不能删,只能关。关掉之后「久坐」不受影响。', '想换个间隔就改上面那行 —— 改完从下一次开始生效,今天已经响过的不重算。'],
      };
    case 'sit':
      return {
        category: '生活关怀 · 系统内置',
        rows: [
          ['判据', `Mivo 在前台累计满 ${care.sitEveryMin} 分钟`],
          ['隐私', '只统计本窗口在不在前台,不装系统钩子'],
          ['方式', light],
          ['过期', '直接跳过,不补发'],
        ],
        explain: [
          '系统内置,不能删,只能关。它数的是**这个窗口**在前台的时间 —— 你去别处忙的那段不算,回来接着数。',
          '正在打字的那几秒它不会冒出来:等你停下来再说。',
        ],
      };
    case 'quiet':
      return {
        category: '安静 · 全局',
        rows: [
          ['时段', `${care.quietStart} – ${care.quietEnd}`],
          ['期间', '只记不响'],
          ['出来时', '日程和待办合并成一条摘要补发'],
          ['例外', '关怀过了就不补;午后才出勿扰的话,早安简报也不再补'],
        ],
        explain: [
          '勿扰对日程和待办不是丢弃:记着,出勿扰合成一条给你 —— 日程类提醒绝不静默消失,睡眠/关机错过的也会补发并标注「已过 X 分钟」。关怀和过了晌午的简报例外:过了就不补,补了才是打扰。',
        ],
      };
    case 'meeting':
      return {
        category: '安静 · 全局',
        rows: [
          ['作用于', '关怀类与待办'],
          ['不作用于', '下一个日程的提醒'],
          ['判据', '当前时刻落在某条日程的时段内'],
          ['解除', '这场开完就恢复'],
        ],
        explain: ['会议里压住的是「可以晚点说的事」。下一个日程的提醒不压 —— 那正是开会时最需要知道的一件事。'],
      };
    case 'eventLead':
      return {
        category: '默认提前量 · 新建时生效',
        rows: [
          ['默认', leadChoiceText(care.defaultRemindMin)],
          ['作用于', '之后新建的日程'],
          ['单条', '在日程详情里各改各的'],
          ['已有的', '不动'],
        ],
        explain: ['改这里只影响以后新建的。已经排好的日程各自带着当时的提前量 —— 悄悄追改所有旧日程,比不改更让人措手不及。'],
      };
    case 'todoLead':
      return {
        category: '默认提前量 · 只管没定时刻的',
        rows: [
          ['时刻', `截止当天 ${care.todoRemindTime}`],
          ['作用于', '只定了日期的待办'],
          ['定了时刻的', '按它自己的时刻响'],
          ['没截止的', '不响'],
        ],
        explain: ['「这周五交周报」这种只有日期的待办,从前一次都不会响 —— 引擎只收带时刻的。现在它们在这个钟点响一次。'],
      };
  }
}

export const RULE_KIND: Partial<Record<RuleKey, ReminderKind>> = {
  brief: 'daily_brief',
  review: 'daily_review',
  water: 'care_water',
  sit: 'care_sit',
};

/** The rule panel's "今天" block: how many of today's items of the kind have rung, and one chip each. */
export function todayBlock(kind: ReminderKind, items: readonly ReminderItem[]) {
  const mine = items.filter((i) => i.kind === kind).sort((a, b) => a.fireAt - b.fireAt);
  const rang = mine.filter((i) => i.state === 'fired' || i.state === 'done' || i.state === 'snoozed').length;
  const suffix: Partial<Record<ReminderItem['state'], string>> = { done: ' 已勾', fired: ' 已响', snoozed: ' 推后' };
  return {
    count: rang,
    total: mine.length,
    percent: mine.length ? Math.round((rang / mine.length) * 100) : 0,
    chips: mine.map((i) => ({ id: i.id, text: hhmm(i.fireAt) + (suffix[i.state] ?? ''), faint: i.state === 'pending' })),
  };
}

/** The brief preview's headline. */
export function briefHeadline(nickname: string, occurrences: number, openTodos: number): string {
  return `早,${nickname || '你好'}。今天 ${occurrences} 件事${openTodos > 0 ? `,另有待办 ${openTodos} 条` : ''}。`;
}

export const WATER_CHOICES = [1, 2, 3, 4];
export const SIT_CHOICES = [45, 60, 90, 120];
export const LEAD_CHOICES = [0, 5, 10, 15, 30, 60];
export const CITY_MAX = 20;
