// The short context of the user's situation assembled before every turn: the time in the user's
// zone with the next two dates, the nickname and reply language, the latest remembered facts and a
// brief of the near schedule and reserved slots. Every read is guarded: a failure is reported and
// replaced by a fixed "not read" text, so the model never takes a read failure for an empty list.
import type { AgentPorts, MemoryHit } from '../ports/types';
import { reportToolFailure } from '../tools/framework/failures';
import { shortTime } from '../tools/framework/labels';
import { factDisplayText } from '../tools/framework/observed';
import { addDays, isoDay, partsIn, setToolTelemetry, WEEKDAY_NAMES, type TimeParts } from '../tools/framework/zone';

export interface TurnContext {
  nickname?: string;
  replyLang?: 'en';
  now: string;
  memoryFacts?: string[];
  scheduleBrief: string;
  slotBrief?: string;
}

export interface ContextOptions {
  memoryTopK?: number;
  days?: number;
  weatherLine?: string;
}

/** The brief lists this many events and this many open to-dos, the nearest ones, and counts the rest. */
export const BRIEF_EVENTS_MAX = 10;
export const BRIEF_TODOS_MAX = 10;

export const MEMORY_TOP_K = 8;
export const CONTEXT_DAYS = 7;
export const MEMORY_LINE_MAX = 200;
export const MEMORY_LINES_MAX = 19;

export const RELATIVE_DATES_NOTE = '(相对日期直接用这里的值,不要自己推算)';
export const MEMORY_NOT_READ = '(这会儿没读到记忆 —— 不是没有,是没读到;别替用户断言「你没说过」)';
export const SCHEDULE_EMPTY = '(近期没有任何日程与未完成待办)';
export const SCHEDULE_NOT_READ = '(这会儿没读到日程与待办 —— 不是没有安排,是没读到;别替用户断言「你没有安排」,要看清单让他稍后再问)';
export const SLOTS_EMPTY = '(这段时间没有排任何工时)';

export const memoryPartialNote = (n: number) => `(这里是最近 ${n} 条,不一定是全部 —— 用户问「你记得什么」时用 memory search 查,别照着这份念)`;
export const memoryMoreNote = (total: number, n: number) =>
  `(共 ${total} 条,这里只有最近 ${n} 条 —— 用户问「你记得什么」时用 memory search 查全,别照着这份念)`;
export const memoryAllNote = (total: number) => `(共 ${total} 条,这里全都在)`;
export const horizonNote = (reach: string) =>
  `(这份清单只展开${reach}为止;更远的重复日程还没展开 —— 说「没看到」时要把这个范围一起说出来,他要问更远的就用 item(action=query) 单独查那天)`;
export const moreEventsNote = (n: number) =>
  `(清单没列完:另有 ${n} 条日程没写在这里,上面只是最近的 ${BRIEF_EVENTS_MAX} 条 —— 别说没有,要看就用 item(action=query) 查)`;
export const moreTodosNote = (n: number) =>
  `(清单没列完:另有 ${n} 条未完成待办没写在这里,上面只是截止最近的 ${BRIEF_TODOS_MAX} 条 —— 别说没有,要看就用 item(action=query, kind=todo) 查)`;
export const slotReachNote = (lastDay: string) =>
  `(工时这份只列到 ${lastDay} 为止 —— 再往后我这儿看不到。要看更远的某一天,用 slot(action=query, day=…) 单独问那天,别一天一天往后试)`;

const pad = (n: number) => String(n).padStart(2, '0');

const zoned = (ms: number, zone: string, place: string): TimeParts => partsIn(ms, zone, place);

export function nowLine(ms: number, zone: string): string {
  const p = zoned(ms, zone, 'assemble.formatNow');
  const text = `${isoDay(p)} ${pad(p.hour)}:${pad(p.minute)} ${WEEKDAY_NAMES[p.weekday]}`;
  return p.zoned ? `${text}(${zone})` : text;
}

/** Today, tomorrow and the day after as calendar days of the zone (not 24 hours apart: a clock change is no day). */
export function relativeDatesLine(ms: number, zone: string): string {
  const p = zoned(ms, zone, 'assemble.relativeDates');
  const day = (n: number) => {
    const d = addDays(p, n);
    return p.zoned ? `${isoDay(d)} ${WEEKDAY_NAMES[d.weekday]}` : isoDay(d);
  };
  return `今天=${day(0)} · 明天=${day(1)} · 后天=${day(2)}${RELATIVE_DATES_NOTE}`;
}

/** The zone's "YYYY-MM-DD" n days after the moment's day. */
export function isoDayIn(ms: number, zone: string, n = 0): string {
  return isoDay(addDays(zoned(ms, zone, 'assemble.isoDayIn'), n));
}

const monthDay = (p: { month: number; day: number }) => `${p.month}月${p.day}日`;
const cut = (s: string, n: number) => Array.from(s).slice(0, n).join('');

async function memoryLines(ports: AgentPorts, topK: number): Promise<string[] | undefined> {
  let hits: MemoryHit[];
  try {
    hits = await ports.repo.searchMemory('', topK);
  } catch (err) {
    reportToolFailure(ports, 'assemble:memory', err);
    return [MEMORY_NOT_READ];
  }
  if (hits.length === 0) return undefined;
  const lines = hits.slice(0, MEMORY_LINES_MAX).map((h) => cut(`[id=${h.id}] ${factDisplayText(h)}`, MEMORY_LINE_MAX));
  let total: number | null = null;
  if (typeof ports.repo.countMemory === 'function') {
    try {
      total = await ports.repo.countMemory();
    } catch {
      total = null;
    }
  }
  const n = lines.length;
  if (total === null || !Number.isFinite(total)) lines.push(memoryPartialNote(n));
  else if (total > n) lines.push(memoryMoreNote(total, n));
  else lines.push(memoryAllNote(total));
  return lines;
}

const timeOf = (iso: string | undefined) => (iso ? Date.parse(iso) : NaN);

/** The nearest events: those not yet over in start order, then the ones already over today. */
function nearestEvents<E extends { startAt: string; endAt?: string }>(events: readonly E[], now: number): E[] {
  const over = (e: E) => (timeOf(e.endAt) || timeOf(e.startAt) + 3_600_000) <= now;
  const kept = [...events.filter((e) => !over(e)), ...events.filter(over)].slice(0, BRIEF_EVENTS_MAX);
  return events.filter((e) => kept.includes(e));
}

/** The to-dos due soonest (overdue ones first), then those without a due time in their own order. */
function nearestTodos<T extends { dueAt?: string }>(todos: readonly T[]): T[] {
  const dated = todos.filter((t) => Number.isFinite(timeOf(t.dueAt))).sort((a, b) => timeOf(a.dueAt) - timeOf(b.dueAt));
  return [...dated, ...todos.filter((t) => !Number.isFinite(timeOf(t.dueAt)))].slice(0, BRIEF_TODOS_MAX);
}

async function scheduleBrief(ports: AgentPorts, days: number, now: number, zone: string): Promise<string> {
  try {
    const up = await ports.repo.listUpcoming(days);
    const events = nearestEvents(up.events, now);
    const todos = nearestTodos(up.todos);
    const lines: string[] = [];
    for (const e of events) lines.push(`[id=${e.id}] ${shortTime(e.startAt)} ${e.title}` + (e.location ? `(${e.location})` : ''));
    if (up.events.length > events.length) lines.push(moreEventsNote(up.events.length - events.length));
    for (const t of todos) lines.push(`[id=${t.id}] 待办:${t.title}` + (t.dueAt ? `(截止 ${shortTime(t.dueAt)})` : ''));
    if (up.todos.length > todos.length) lines.push(moreTodosNote(up.todos.length - todos.length));
    let brief = lines.length ? lines.join('\n') : SCHEDULE_EMPTY;
    if (up.truncated) {
      const p = zoned(now, zone, 'assemble.horizonNote');
      const reach = Number.isFinite(p.year) ? `到 ${monthDay(addDays(p, up.horizonDays))}` : `往后 ${up.horizonDays} 天`;
      brief += '\n\n' + horizonNote(reach);
    }
    return brief;
  } catch (err) {
    reportToolFailure(ports, 'assemble:schedule', err);
    return SCHEDULE_NOT_READ;
  }
}

async function slotBrief(ports: AgentPorts, days: number, now: number, zone: string): Promise<string | undefined> {
  if (typeof ports.repo.listSlotsRange !== 'function') return undefined;
  try {
    const from = isoDayIn(now, zone);
    const to = isoDayIn(now, zone, days);
    const slots = await ports.repo.listSlotsRange(from, to);
    const lines = slots.map((s) => `[id=${s.id}] 工时:${shortTime(s.startAt)} ${s.todoTitle || s.todoId}` + (s.done ? '(已做完)' : ''));
    return [lines.length ? lines.join('\n') : SLOTS_EMPTY, slotReachNote(to)].join('\n');
  } catch (err) {
    reportToolFailure(ports, 'assemble:slots', err);
    return undefined;
  }
}

export async function assembleContext(ports: AgentPorts, options: ContextOptions = {}): Promise<TurnContext> {
  setToolTelemetry(ports.telemetry);
  const topK = options.memoryTopK ?? MEMORY_TOP_K;
  const days = options.days ?? CONTEXT_DAYS;
  const now = ports.clock.now();
  const zone = ports.clock.timeZone();
  const ctx: TurnContext = { now: nowLine(now, zone) + '\n' + relativeDatesLine(now, zone), scheduleBrief: '' };
  const nickname = ports.persona.nickname();
  if (nickname) ctx.nickname = nickname;
  if (ports.persona.replyLang === 'en') ctx.replyLang = 'en';
  const facts = await memoryLines(ports, topK);
  if (facts) ctx.memoryFacts = facts;
  ctx.scheduleBrief = await scheduleBrief(ports, days, now, zone);
  const slots = await slotBrief(ports, days, now, zone);
  if (slots !== undefined) ctx.slotBrief = slots;
  if (options.weatherLine) ctx.scheduleBrief = `${ctx.scheduleBrief}\n\n今天天气:${options.weatherLine}`.trim();
  return ctx;
}
