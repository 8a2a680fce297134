// The data of a heavy user, five years of ten to-dos a day, built through the app's own record types
// and checked by the app's own schemas and stored-shape checks: a change of a record's shape fails
// here, loudly, instead of measuring a profile the app no longer reads. The same seed and day give
// the same profile. `emptyProfile` is its twin with nothing in it but the preferences of a user who
// has been through the first start.
import type { AttachmentMeta } from '../../web/account/attachments/model';
import { ATTACHMENTS_KEY } from '../../web/account/attachments/model';
import { isAttachmentId } from '../../web/account/attachments/ids';
import type { ChatMessage, ChatSession } from '../../web/assistant/chat/types';
import type { MemoryFact } from '../../web/assistant/memory/model';
import { ItemDraftSchema, ItemSourceSchema, RepeatCustomSchema, type ItemDraft } from '../../web/planner/draft';
import type { GoalRecord, GoalsDocument, HabitRecord } from '../../web/planner/goals/model';
import { dayListKey } from '../../web/planner/reminders/care';
import { isStoredReminder, type ReminderItem } from '../../web/planner/reminders/items';
import {
  creationActivityText,
  DEFAULT_REMIND_BEFORE_MIN,
  type ActivityEntry,
  type EventRecord,
  type ItemSource,
  type Priority,
  type RepeatCustom,
  type RepeatKind,
  type Subtask,
  type TodoRecord,
} from '../../web/planner/schedule';
import { buildPrefsDocument, PREF_CHECKS, PREF_DEFAULTS, PREFS_KEY, type Prefs } from '../../web/shell/prefs/prefs';

export interface ProfileSize {
  todos: number;
  doneTodos: number;
  events: number;
  repeatingEvents: number;
  reminderDays: number;
  goals: number;
  habits: number;
  checkInYears: number;
  sessions: number;
  messagesPerSession: number;
  facts: number;
}

export const HEAVY: ProfileSize = {
  todos: 20_000,
  doneTodos: 15_000,
  events: 5_000,
  repeatingEvents: 300,
  reminderDays: 365,
  goals: 20,
  habits: 20,
  checkInYears: 3,
  sessions: 300,
  messagesPerSession: 30,
  facts: 500,
};

/** The key-value rows of the database, and the attachment files (id → bytes) beside it. */
export interface Profile {
  kv: Map<string, unknown>;
  files: Map<string, string>;
  /** Ids of open to-dos due today, in the list order of the store (for tests that tick them). */
  openTodayTodoIds: string[];
}

// The chat's and the memory's keys: their store modules start the whole app when imported, so the
// names are repeated here (chat/store.ts SESSIONS_KEY, memory/store.ts MEMORY_KEY).
const SESSIONS_KEY = 'sessions';
const MEMORY_KEY = 'memories';
const DAY = 86_400_000;
const YEARS = 5;
// Every time is written as the app writes it (toISOString) and reasoned about in the user's zone.
const ZONE_MS = 8 * 3_600_000;

/** A small seeded generator (mulberry32): the same seed gives the same profile on every machine. */
function random(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo: number, hi: number) => lo + Math.floor(next() * (hi - lo + 1));
  const pick = <T>(xs: readonly T[]): T => xs[Math.floor(next() * xs.length)];
  return { next, int, pick, chance: (p: number) => next() < p };
}
type Random = ReturnType<typeof random>;

const VERBS = ['整理', '提交', '回复', '准备', '核对', '预约', '买', '打印', '检查', '联系', '更新', '修改', '复习', '安排'];
const THINGS = ['周报', '发票', '房租', '体检报告', '会议纪要', '快递', '合同', '机票', '牛奶和面包', '演示文稿', '报销单', '孩子的作业', '车险', '读书笔记'];
const PLACES = ['6 号楼 301', '公司大会议室', '社区医院', '望京 SOHO', '家里', '星巴克', '3 楼茶水间'];
const EVENT_NAMES = ['项目例会', '客户电话', '牙医复诊', '家长会', '健身课', '团队午餐', '一对一', '读书会', '产品评审', '英语课'];
const NOTES = ['记得带上上次的材料,还有签好字的那一份。', '先问一下老王进度,再决定要不要推迟。', '顺便把打印机的墨盒换了。', '这件事拖了很久了,这周必须做完。'];
const HABITS = ['早起', '跑步', '喝够八杯水', '读书半小时', '冥想', '背单词', '不喝奶茶', '十一点前睡', '拉伸', '写日记'];
const GOALS = ['考下驾照', '读完二十本书', '半程马拉松', '存下一笔应急金', '学会游泳', '换一份工作', '减重五公斤', '带爸妈旅行一次'];
const FACTS = ['叫我小米就好', '女儿在读三年级', '每天早上七点起', '对花生过敏', '妈妈住在杭州', '最近工作压力大', '周末常去爬山', '喜欢被直接提醒'];
const QUESTIONS = ['明天下午有什么安排', '帮我记一下周五交报告', '这周还有几件事没做', '提醒我晚上九点吃药', '下周二上午能约体检吗'];
const ANSWERS = ['好的,已经记下了。明天下午你有两个会,三点和四点半。', '这周还有六件事没做,最急的是周报和发票。', '已经帮你设好提醒,到时间我会叫你。'];

const iso = (ms: number) => new Date(ms).toISOString();
/** The user's local midnight of the day `ms` falls on, as a time. */
const localMidnight = (ms: number) => Math.floor((ms + ZONE_MS) / DAY) * DAY - ZONE_MS;
const dayKeyOf = (ms: number) => new Date(ms + ZONE_MS).toISOString().slice(0, 10);
const atLocal = (dayStart: number, hour: number, minute = 0) => dayStart + hour * 3_600_000 + minute * 60_000;

/** Parses with the app's schema and throws with what failed, so a changed shape stops the build. */
function checked<T>(what: string, schema: { safeParse(v: unknown): { success: boolean; error?: unknown } }, value: T): T {
  const r = schema.safeParse(value);
  if (!r.success) throw new Error(`heavy profile: ${what} no longer fits the app's schema: ${String(r.error)}`);
  return value;
}

function source(r: Random, at: number): ItemSource {
  const kind = r.pick(['manual', 'mini', 'chat'] as const);
  const s: ItemSource = kind === 'chat' ? { kind, text: r.pick(QUESTIONS), sessionId: String(r.int(1, 300)), at: iso(at) } : { kind, at: iso(at) };
  return checked('an item source', ItemSourceSchema, s);
}

/** A draft as quick add or the assistant would propose it, checked as theirs are. */
function draft(d: ItemDraft): ItemDraft {
  return checked(`the draft "${d.title}"`, ItemDraftSchema, d);
}

function activity(r: Random, created: number, src: ItemSource, until: number): ActivityEntry[] {
  const out: ActivityEntry[] = [{ at: iso(created), text: creationActivityText(src) }];
  const more = r.int(0, 3);
  for (let i = 0; i < more; i++) out.push({ at: iso(Math.min(until, created + (i + 1) * r.int(1, 72) * 3_600_000)), text: r.pick(['改了时间', '改了标题', '加了备注', '顺延到明天']) });
  return out;
}

function subtasks(r: Random, nextId: () => string, allDone: boolean): Subtask[] | undefined {
  if (!r.chance(0.3)) return undefined;
  return Array.from({ length: r.int(1, 4) }, (_, i) => ({ id: nextId(), title: `${r.pick(VERBS)}第 ${i + 1} 步`, done: allDone || r.chance(0.4) }));
}

function todos(r: Random, size: ProfileSize, today: number, nextId: () => string, goalIds: string[]): { list: TodoRecord[]; openToday: string[] } {
  const list: TodoRecord[] = [];
  const openToday: string[] = [];
  const span = YEARS * 365;
  const todayStep = Math.max(1, Math.floor((size.todos - size.doneTodos) / 20));
  for (let i = 0; i < size.todos; i++) {
    const done = i < size.doneTodos;
    // Done ones spread over five years up to yesterday; open ones from two months back to two ahead.
    const day = done ? today - r.int(1, span) * DAY : today + r.int(-60, 60) * DAY;
    // About twenty of the open ones are due today, for the today screen to show.
    const dueToday = !done && (i - size.doneTodos) % todayStep === 0;
    const dayStart = dueToday ? today : day;
    const created = dayStart - r.int(0, 10) * DAY + r.int(8, 20) * 3_600_000;
    const src = source(r, created);
    const timed = dueToday || r.chance(0.8);
    const d = draft({
      kind: 'todo',
      title: `${r.pick(VERBS)}${r.pick(THINGS)}`,
      dueAt: timed ? new Date(atLocal(dayStart, r.int(8, 21), r.pick([0, 15, 30, 45]))).toISOString().replace('Z', '+00:00') : undefined,
      note: r.chance(done ? 0.6 : 0.3) ? r.pick(NOTES) : undefined,
      priority: r.pick(['high', 'mid', 'mid', 'low'] as Priority[]),
      goalId: r.chance(0.05) ? r.pick(goalIds) : undefined,
    });
    const todo: TodoRecord = {
      id: nextId(),
      title: d.title,
      ...(d.dueAt ? { dueAt: new Date(d.dueAt).toISOString() } : {}),
      priority: d.priority ?? 'mid',
      done,
      ...(done ? { doneAt: iso(Math.max(created, atLocal(dayStart, r.int(8, 22)))) } : {}),
      ...(!done && r.chance(0.1) ? { stage: r.pick(['doing', 'waiting'] as const) } : {}),
      ...(d.note ? { note: d.note } : {}),
      source: src,
      activity: activity(r, created, src, done ? dayStart + DAY : today),
      ...(d.goalId ? { goalId: d.goalId } : {}),
    };
    const subs = subtasks(r, nextId, done);
    if (subs) todo.subtasks = subs;
    if (r.chance(0.1)) todo.tags = [r.pick(['工作', '家里', '孩子', '健康'])];
    if (!done && d.dueAt && r.chance(0.05)) todo.postponed = [{ from: iso(Date.parse(todo.dueAt!) - DAY), to: todo.dueAt!, at: iso(created + DAY), via: '手动' }];
    if (dueToday) openToday.push(todo.id);
    list.push(todo);
  }
  // The store keeps the newest first, as quick add puts them.
  list.reverse();
  openToday.reverse();
  return { list, openToday };
}

const REPEATS: RepeatKind[] = ['daily', 'weekdays', 'weekly', 'monthly', 'custom'];

function customRepeat(r: Random): RepeatCustom {
  const c: RepeatCustom = r.chance(0.5)
    ? { unit: 'week', every: r.int(1, 3), weekdays: [r.int(1, 2), r.int(3, 5)], until: { kind: 'forever' } }
    : { unit: 'month', every: 1, weekdays: [], monthDay: r.int(1, 28), until: { kind: 'count', count: r.int(50, 200) } };
  return checked('a custom repeat', RepeatCustomSchema, c);
}

function events(r: Random, size: ProfileSize, today: number, nextId: () => string, attachments: AttachmentMeta[], files: Map<string, string>): EventRecord[] {
  const list: EventRecord[] = [];
  for (let i = 0; i < size.events; i++) {
    const repeating = i < size.repeatingEvents;
    // Repeating series began in the first years; one-off events spread over the five years and the next two months.
    const dayStart = repeating ? today - r.int(365, YEARS * 365) * DAY : today + r.int(-YEARS * 365, 60) * DAY;
    const start = atLocal(dayStart, r.int(8, 20), r.pick([0, 30]));
    const repeat: RepeatKind = repeating ? REPEATS[i % REPEATS.length] : 'none';
    const created = start - r.int(1, 14) * DAY;
    const src = source(r, created);
    const d = draft({
      kind: 'event',
      title: r.pick(EVENT_NAMES),
      startAt: iso(start).replace('Z', '+00:00'),
      endAt: iso(start + r.pick([30, 60, 90]) * 60_000).replace('Z', '+00:00'),
      location: r.chance(0.5) ? r.pick(PLACES) : undefined,
      note: r.chance(0.3) ? r.pick(NOTES) : undefined,
      remindBeforeMin: r.pick([5, 10, DEFAULT_REMIND_BEFORE_MIN, 30, 60]),
      repeat,
      repeatCustom: repeat === 'custom' ? customRepeat(r) : undefined,
    });
    const event: EventRecord = {
      id: nextId(),
      title: d.title,
      startAt: new Date(d.startAt!).toISOString(),
      endAt: new Date(d.endAt!).toISOString(),
      ...(d.location ? { location: d.location } : {}),
      remindBeforeMin: d.remindBeforeMin!,
      repeat,
      ...(d.repeatCustom ? { repeatCustom: d.repeatCustom } : {}),
      ...(d.note ? { note: d.note } : {}),
      source: src,
      activity: activity(r, created, src, today),
    };
    if (repeating) {
      // Skipped and done days of the series, the way a user skips a week's class or ticks one off.
      const skipped = new Set<string>();
      const doneOn = new Set<string>();
      for (let k = 0; k < 12; k++) skipped.add(dayKeyOf(today - r.int(1, 700) * DAY));
      for (let k = 0; k < 20; k++) doneOn.add(dayKeyOf(today - r.int(1, 700) * DAY));
      event.skippedOn = [...skipped].sort();
      event.doneOn = [...doneOn].sort();
      for (let k = 0, n = r.int(1, 2); k < n; k++) {
        const id = `a${(created + k).toString(36)}_${i.toString(16).padStart(8, '0')}${k.toString(16).padStart(4, '0')}`;
        if (!isAttachmentId(id)) throw new Error(`heavy profile: attachment id ${id} no longer fits the app's rule`);
        const text = `${event.title} 的材料 ${k + 1}\n`.repeat(20);
        files.set(id, text);
        attachments.push({ id, owner: { kind: 'event', id: event.id }, name: `材料${k + 1}.txt`, bytes: Buffer.byteLength(text), mime: 'text/plain', addedAt: iso(created) });
      }
    }
    const subs = subtasks(r, nextId, start < today);
    if (subs) event.subtasks = subs;
    list.push(event);
  }
  return list;
}

/** Day lists of the past year (never today's: the engine builds that one), each settled. */
function reminderDays(r: Random, size: ProfileSize, today: number, todoIds: string[], eventIds: string[]): Map<string, ReminderItem[]> {
  const out = new Map<string, ReminderItem[]>();
  for (let back = size.reminderDays; back >= 1; back--) {
    const day = today - back * DAY;
    const key = dayKeyOf(day);
    const items: ReminderItem[] = [
      { id: `brief:${key}`, kind: 'daily_brief', title: '早安简报', fireAt: atLocal(day, 8), state: 'done', firedAt: atLocal(day, 8) },
      { id: `review:${key}`, kind: 'daily_review', title: '晚间回顾', fireAt: atLocal(day, 21), state: r.pick(['done', 'skipped'] as const), firedAt: atLocal(day, 21) },
    ];
    for (let k = 0, n = r.int(3, 8); k < n; k++) {
      const isEvent = r.chance(0.5);
      const refId = isEvent ? r.pick(eventIds) : r.pick(todoIds);
      const at = atLocal(day, r.int(8, 20), r.pick([0, 30]));
      items.push({ id: `${isEvent ? 'ev' : 'td'}:${refId}:${key}`, kind: isEvent ? 'event' : 'todo', refId, title: isEvent ? r.pick(EVENT_NAMES) : r.pick(THINGS), fireAt: at - 15 * 60_000, at, state: r.pick(['done', 'fired', 'skipped'] as const), firedAt: at - 15 * 60_000 });
    }
    for (const item of items) if (!isStoredReminder(item)) throw new Error(`heavy profile: the reminder ${item.id} no longer passes the stored-reminder check`);
    out.set(dayListKey(key), items);
  }
  return out;
}

function goalsDocument(r: Random, size: ProfileSize, today: number, goalIds: string[]): GoalsDocument {
  const goals: GoalRecord[] = goalIds.map((id, i) => ({
    id,
    title: `${GOALS[i % GOALS.length]}${i >= GOALS.length ? `(第 ${Math.floor(i / GOALS.length) + 1} 轮)` : ''}`,
    targetAt: dayKeyOf(today + r.int(30, 365) * DAY),
    targetNote: '做到了自己心里有数',
    createdAt: iso(today - r.int(30, 1000) * DAY),
    manualRank: i,
  }));
  const habits: HabitRecord[] = [];
  for (let i = 0; i < size.habits; i++) {
    const perWeek = i % 3 === 0;
    const checkIns: string[] = [];
    for (let back = size.checkInYears * 365; back >= 1; back--) if (r.chance(perWeek ? 0.45 : 0.8)) checkIns.push(dayKeyOf(today - back * DAY));
    habits.push({
      id: `h${1000 + i}`,
      title: `${HABITS[i % HABITS.length]}${i >= HABITS.length ? ' 2' : ''}`,
      cadence: perWeek ? { per: 'week', times: 3 } : { per: 'day', times: 1 },
      checkIns,
      createdAt: iso(today - size.checkInYears * 365 * DAY - DAY),
    });
  }
  return { goals, goalTrash: [], habits, habitTrash: [] };
}

function sessions(r: Random, size: ProfileSize, today: number): ChatSession[] {
  let counter = 1000;
  const out: ChatSession[] = [];
  for (let i = 0; i < size.sessions; i++) {
    const started = today - (size.sessions - i) * 5 * DAY + 10 * 3_600_000;
    const messages: ChatMessage[] = [];
    for (let m = 0; m < size.messagesPerSession; m++) {
      const user = m % 2 === 0;
      messages.push({ id: String(++counter), role: user ? 'user' : 'assistant', text: user ? r.pick(QUESTIONS) : r.pick(ANSWERS) });
    }
    out.push({ id: String(++counter), title: r.pick(QUESTIONS).slice(0, 10), messages, updatedAt: started + size.messagesPerSession * 60_000, ...(i < size.sessions - 20 && r.chance(0.3) ? { archived: true } : {}) });
  }
  // Newest first, as the chat list shows them.
  return out.reverse();
}

function facts(r: Random, size: ProfileSize, today: number): MemoryFact[] {
  return Array.from({ length: size.facts }, (_, i) => {
    const text = `${r.pick(FACTS)}(${i + 1})`;
    const at = iso(today - r.int(1, YEARS * 365) * DAY);
    const category = text.includes('叫我') || text.includes('起') ? 'profile' : text.includes('压力') ? 'worry' : 'people';
    return { id: `m${10_000 + i}`, text, createdAt: at, category, source: { at, kind: 'chat' } };
  });
}

/** The preferences of a user past the first start, as the app writes them. */
export function prefsDocument(): Record<string, unknown> {
  const prefs: Prefs = { ...PREF_DEFAULTS, nickname: '小米', ftuDone: true, everEntered: true };
  const doc = buildPrefsDocument(prefs);
  for (const [key, value] of Object.entries(doc)) {
    const check = PREF_CHECKS[key as keyof Prefs];
    if (!check || !check(value)) throw new Error(`heavy profile: the preference ${key} no longer passes its check`);
  }
  return doc;
}

/** The heavy profile for the day `now` falls on (the user's zone), from `seed`. */
export function heavyProfile(seed = 1, now = Date.now(), size: ProfileSize = HEAVY): Profile {
  const r = random(seed);
  const today = localMidnight(now);
  let counter = 100_000;
  const nextId = () => `i${++counter}`;
  const goalIds = Array.from({ length: size.goals }, (_, i) => `g${100 + i}`);
  const files = new Map<string, string>();
  const attachments: AttachmentMeta[] = [];
  const { list: todoList, openToday } = todos(r, size, today, nextId, goalIds);
  const eventList = events(r, size, today, nextId, attachments, files);
  const kv = new Map<string, unknown>([
    [PREFS_KEY, prefsDocument()],
    ['events', eventList],
    ['todos', todoList],
    ['trash', []],
    ['slots', []],
    ['goals', goalsDocument(r, size, today, goalIds)],
    [SESSIONS_KEY, sessions(r, size, today)],
    [MEMORY_KEY, facts(r, size, today)],
    [ATTACHMENTS_KEY, attachments],
  ]);
  const doneTodoIds = todoList.filter((t) => t.done).map((t) => t.id);
  for (const [key, items] of reminderDays(r, size, today, doneTodoIds, eventList.map((e) => e.id))) kv.set(key, items);
  return { kv, files, openTodayTodoIds: openToday };
}

export function emptyProfile(): Profile {
  return { kv: new Map<string, unknown>([[PREFS_KEY, prefsDocument()]]), files: new Map(), openTodayTodoIds: [] };
}
