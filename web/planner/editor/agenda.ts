// One day's events and open to-dos in three periods, as the phone schedule view lists them.
import { dayjs } from '../../shell/dates';
import { dayKey, occurrencesOn, REPEAT_LABEL, type DateLike, type EventRecord, type TodoRecord } from '../schedule';

export interface AgendaRow {
  kind: 'event' | 'todo';
  id: string;
  todoRefId?: string;
  title: string;
  time: string;
  startMin: number;
  endMin?: number;
  location?: string;
  ongoing: boolean;
  past: boolean;
  repeatCopy?: string;
  priority?: '高' | '中';
}

export interface DayAgenda {
  上午: AgendaRow[];
  下午: AgendaRow[];
  晚上: AgendaRow[];
}

const minutesOf = (t: DateLike) => {
  const d = dayjs(t);
  return d.hour() * 60 + d.minute();
};

export function dayAgendaByPeriod(events: EventRecord[], todos: TodoRecord[], day: DateLike, nowMs: number): DayAgenda {
  const rows: AgendaRow[] = [];
  for (const o of occurrencesOn(events, day)) {
    const start = Date.parse(o.startAt);
    const end = o.endAt ? Date.parse(o.endAt) : null;
    const repeat = o.event.repeat;
    rows.push({
      kind: 'event',
      id: o.event.id,
      title: o.event.title,
      time: dayjs(o.startAt).format('HH:mm'),
      startMin: minutesOf(o.startAt),
      endMin: o.endAt ? minutesOf(o.endAt) : undefined,
      location: o.event.location,
      ongoing: end !== null && nowMs >= start && nowMs < end,
      past: (end ?? start) < nowMs,
      repeatCopy: repeat && repeat !== 'none' ? REPEAT_LABEL[repeat] : undefined,
    });
  }
  const key = dayKey(day);
  for (const t of todos) {
    if (t.done || !t.dueAt || dayKey(t.dueAt) !== key) continue;
    rows.push({
      kind: 'todo',
      id: t.id,
      todoRefId: t.id,
      title: t.title,
      time: dayjs(t.dueAt).format('HH:mm'),
      startMin: minutesOf(t.dueAt),
      ongoing: false,
      past: Date.parse(t.dueAt) < nowMs,
      priority: t.priority === 'high' ? '高' : t.priority === 'mid' ? '中' : undefined,
    });
  }
  rows.sort((a, b) => a.startMin - b.startMin || (a.time < b.time ? -1 : a.time > b.time ? 1 : 0));
  const out: DayAgenda = { 上午: [], 下午: [], 晚上: [] };
  for (const r of rows) out[r.startMin < 720 ? '上午' : r.startMin < 1080 ? '下午' : '晚上'].push(r);
  return out;
}
