// The morning brief: a greeting title and a few body lines about today's events, the open
// to-dos and the weather.
import { dayjs } from '../../shell/dates';
import { occurrencesOn, type EventRecord, type Occurrence, type TodoRecord } from '../schedule';

export interface MorningBrief {
  title: string;
  body: string;
}

/** Body lines of occurrences; the rest is summed up in one "还有" line. */
export const BRIEF_MAX_LINES = 3;

const hhmm = (o: Occurrence) => dayjs(o.startAt).format('HH:mm');

function occurrenceLine(label: string, o: Occurrence): string {
  const place = o.event.location ? ` · ${o.event.location}` : '';
  return `${label}  ${o.event.title}${place}`;
}

export function morningBrief(
  nickname: string,
  events: EventRecord[],
  todos: TodoRecord[],
  weatherLine = '',
  now: number = Date.now(),
): MorningBrief {
  const today = occurrencesOn(events, dayjs(now).startOf('day'));
  const allDay = today.filter((o) => o.event.allDay);
  const timed = today.filter((o) => !o.event.allDay);
  const open = todos.filter((t) => !t.done).length;

  const greeting = `早,${nickname || '你好'}。`;
  let title: string;
  if (today.length === 0) {
    title = `${greeting}今天没有安排。`;
  } else if (timed.length > 0) {
    const first = `${hhmm(timed[0])} ${timed[0].event.title}`;
    title =
      today.length === 1 ? `${greeting}今天 1 件事,${first}。` : `${greeting}今天 ${today.length} 件事,最早 ${first}。`;
  } else {
    title = `${greeting}今天 ${today.length} 件事。`;
  }

  const lines = [
    ...allDay.map((o) => occurrenceLine('全天', o)),
    ...timed.map((o) => occurrenceLine(hhmm(o), o)),
  ].slice(0, BRIEF_MAX_LINES);
  if (today.length > BRIEF_MAX_LINES) lines.push(`还有 ${today.length - BRIEF_MAX_LINES} 件`);
  const last = [weatherLine, open > 0 ? `${open} 条待办` : ''].filter((part) => part !== '').join(' · ');
  if (last) lines.push(last);

  return { title, body: lines.join('\n') };
}
