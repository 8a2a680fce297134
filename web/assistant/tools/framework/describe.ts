// The receipt parts of an event or a to-do: its time line, a second line, chips and impact notes
// (what else is on at that time or that day).
import { dayDiff, partsIn } from './zone';
import { readMoment } from './timeChecks';
import { dueTimeLabel, durationLabel, eventTimeLabel, leadLabel, PRIORITY_LABEL, relativeDayLabel, repeatLabel } from './labels';
import type { DisplayChip, DisplayNote, ToolDisplay } from './results';

const HOUR_MS = 3_600_000;
export const OVERLAP_SHOWN = 3;

export interface DescribeEventInput {
  id?: string;
  title?: string;
  startAt?: string;
  endAt?: string;
  allDay?: boolean;
  location?: string;
  remindBeforeMin?: number;
  repeat?: string;
  repeatCustom?: unknown;
}

export interface DescribeTodoInput {
  id?: string;
  title?: string;
  dueAt?: string;
  allDay?: boolean;
  priority?: string;
  remindBeforeMin?: number;
}

export interface DescribeContext {
  now: number;
  zone: string;
  /** The other events around, when known. */
  others?: readonly DescribeEventInput[];
}

type Parts = Pick<ToolDisplay, 'time' | 'sub' | 'chips' | 'place' | 'notes'>;

function span(e: DescribeEventInput): [number, number] | null {
  const s = readMoment(e.startAt);
  if (s === null) return null;
  const end = readMoment(e.endAt);
  return [s, end !== null && end > s ? end : s + HOUR_MS];
}

export function describeEvent(event: DescribeEventInput, ctx: DescribeContext): Parts {
  const out: Parts = { time: eventTimeLabel(event.startAt, event.endAt, ctx.zone, event.allDay) };
  const hasStart = readMoment(event.startAt) !== null;
  if (hasStart) {
    const sub = [event.allDay ? '全天' : durationLabel(event.startAt, event.endAt), relativeDayLabel(event.startAt, ctx.now, ctx.zone)].filter(Boolean);
    out.sub = sub.join(' · ');
  }
  const chips: DisplayChip[] = [];
  const lead = leadLabel(event.remindBeforeMin);
  if (lead) chips.push({ icon: 'bell', text: lead });
  chips.push({ icon: 'repeat', text: repeatLabel(event.repeat, event.repeatCustom as never) });
  out.chips = chips;
  if (event.location) out.place = event.location;
  const mine = hasStart && !event.allDay ? span(event) : null;
  if (mine && ctx.others) {
    const overlapping = ctx.others.filter((o) => {
      if (o.allDay || (event.id !== undefined && o.id === event.id)) return false;
      const theirs = span(o);
      return theirs !== null && theirs[0] < mine[1] && mine[0] < theirs[1];
    });
    const note: DisplayNote = overlapping.length
      ? {
          tone: 'info',
          text:
            '那段时间还有' +
            overlapping
              .slice(0, OVERLAP_SHOWN)
              .map((o) => `「${o.title ?? ''}」`)
              .join('') +
            (overlapping.length > OVERLAP_SHOWN ? `等 ${overlapping.length} 项` : ''),
        }
      : { tone: 'good', text: '那段时间你没别的安排' };
    out.notes = [note];
  }
  return out;
}

export function describeTodo(todo: DescribeTodoInput, ctx: DescribeContext): Parts {
  const out: Parts = { time: dueTimeLabel(todo.dueAt, ctx.zone, todo.allDay) };
  const due = readMoment(todo.dueAt);
  if (due !== null) out.sub = relativeDayLabel(todo.dueAt, ctx.now, ctx.zone);
  const chips: DisplayChip[] = [];
  if (todo.priority && PRIORITY_LABEL[todo.priority]) chips.push({ icon: 'flag', text: '优先级 ' + PRIORITY_LABEL[todo.priority] });
  const lead = leadLabel(todo.remindBeforeMin);
  if (lead && due !== null) chips.push({ icon: 'bell', text: lead });
  if (chips.length) out.chips = chips;
  if (due !== null && ctx.others) {
    const dueDay = partsIn(due, ctx.zone);
    const count = ctx.others.filter((o) => {
      const s = readMoment(o.startAt);
      return s !== null && dayDiff(dueDay, partsIn(s, ctx.zone)) === 0;
    }).length;
    out.notes = [count ? { tone: 'info', text: `那天还有 ${count} 项安排` } : { tone: 'good', text: '那天你没别的安排' }];
  }
  return out;
}
