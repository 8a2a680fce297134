// The `item` tool's query: a list card of today, the next week, everything, or one day.
import { horizonNote } from '../../context/assemble';
import type { EventView, TodoView } from '../../ports/types';
import { checkTimes, requireAsked, rowTime, toolError, toolOk, toolProtocolError, type DisplayItem, type ToolOutcome } from '../framework';
import { addDays, dayDiff, isoDay, partsIn } from '../framework/zone';
import { readMoment } from '../framework/timeChecks';
import type { ItemCtx } from './context';

const RANGE_DAYS = { all: 3650, week: 7, today: 1 } as const;
const HEADINGS = { all: '全部', week: '近 7 天', today: '今天' } as const;

function dayOf(time: string | undefined, zone: string): string | null {
  const ms = readMoment(time);
  return ms === null ? null : isoDay(partsIn(ms, zone, 'item:query'));
}

export async function query(c: ItemCtx): Promise<ToolOutcome> {
  const { args, ports, noun, zone, now } = c;
  const refused = requireAsked(args);
  if (refused) return refused;
  const asked = args.asked as boolean;
  const range = args.range === 'day' || args.range === 'week' || args.range === 'all' ? args.range : 'today';
  const todayParts = partsIn(now, zone, 'item:query');
  let days: number = RANGE_DAYS[range as keyof typeof RANGE_DAYS] ?? 1;
  let heading: string = HEADINGS[range as keyof typeof HEADINGS] ?? '今天';
  let day = '';
  if (range === 'day') {
    const bad = checkTimes([], [['day', args.day]]);
    if (bad) return toolError(bad, '日期没写清楚,没查成');
    day = typeof args.day === 'string' ? args.day.trim() : '';
    if (!day) return toolProtocolError('range=day 必须带 day(YYYY-MM-DD,如 2026-09-15)');
    const [y, m, d] = day.split('-').map(Number);
    heading = `${m}月${d}日`;
    const offset = Number.isFinite(todayParts.year) ? dayDiff(todayParts, { year: y, month: m, day: d }) : 0;
    if (offset < 0) {
      return toolOk(`${day} 已经过去了,我这儿只能查从今天起的安排。`, {
        display: { kind: args.kind, action: 'query', asked, title: `${heading}的${noun}`, note: '只能查今天起的日子', items: [] },
      });
    }
    days = offset + 1;
  }
  const listed = await ports.repo.listUpcoming(days);
  let events: EventView[] = listed.events;
  let todos: TodoView[] = listed.todos;
  if (range === 'day') {
    events = events.filter((e) => dayOf(e.startAt, zone) === day);
    todos = todos.filter((t) => dayOf(t.dueAt, zone) === day);
  }
  const rows: DisplayItem[] = [
    ...(args.kind === 'todo' ? [] : events.map((e) => ({ id: e.id, title: e.title, time: rowTime(e.startAt, e.allDay), kind: 'event' }))),
    ...(args.kind === 'event' ? [] : todos.map((t) => ({ id: t.id, title: t.title, time: rowTime(t.dueAt, t.allDay), kind: 'todo' }))),
  ];
  const title = `${heading}的${noun}`;
  let horizon = '';
  if (listed.truncated) {
    const reach = Number.isFinite(todayParts.year) ? `到 ${monthDay(addDays(todayParts, listed.horizonDays))}` : `往后 ${listed.horizonDays} 天`;
    horizon = horizonNote(reach);
  }
  const displayKind = args.kind === 'event' ? 'event' : 'todo';
  if (rows.length === 0) {
    return toolOk(`${heading}没有${noun}。` + (horizon ? '\n' + horizon : ''), {
      display: { kind: displayKind, action: 'query', asked, title, note: '暂无', items: [] },
    });
  }
  const lines = rows.map((r) => `[id=${r.id}] ${r.time} ${String(r.title ?? '').trim()}`);
  if (horizon) lines.push(horizon);
  return toolOk(lines.join('\n'), {
    display: { kind: displayKind, action: 'query', asked, title, note: `共 ${rows.length} 条`, items: rows },
  });
}

const monthDay = (p: { month: number; day: number }) => `${p.month}月${p.day}日`;
