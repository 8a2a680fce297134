// The confirmation card's rules: the form's first values, the final draft from the edits, the
// summary rows and the decided card's time line.
import type { ItemDraft } from '../../planner/draft';
import { REPEAT_LABEL, type Priority, type RepeatKind } from '../../planner/schedule';
import { dayjs } from '../../shell/dates';

export interface DraftEdits {
  title: string;
  date: string;
  time: string;
  endTime: string;
  location: string;
  remind: number;
  repeat: RepeatKind;
  priority: Priority;
}

export type DraftState = 'pending' | 'accepted' | 'dismissed' | 'interrupted';

export const DRAFT_KIND_LABEL: Record<string, string> = { event: '日程', todo: '待办', reminder: '提醒', memory: '记忆' };
export const DRAFT_KIND_ICON: Record<string, string> = { event: 'calendar-days', todo: 'list-todo', reminder: 'bell-ring', memory: 'sparkles' };
export const draftKindLabel = (kind: string) => DRAFT_KIND_LABEL[kind] ?? '条目';
export const draftKindIcon = (kind: string) => DRAFT_KIND_ICON[kind] ?? 'pencil';

export const REMIND_CHOICES = [0, 5, 10, 15, 30, 60] as const;
export const remindLabel = (n: number) => (n === 0 ? '准时' : `提前 ${n} 分钟`);
export const PRIORITY_LABEL: Record<Priority, string> = { high: '高', mid: '中', low: '低' };
export const TITLE_MAX = 200;

const valid = (iso: string | undefined) => !!iso && dayjs(iso).isValid();

export function initialEdits(d: ItemDraft): DraftEdits {
  const at = d.kind === 'todo' ? d.dueAt : d.startAt;
  const when = valid(at) ? dayjs(at) : null;
  const end = valid(d.endAt) ? dayjs(d.endAt) : null;
  return {
    title: d.title,
    date: when ? when.format('YYYY-MM-DD') : '',
    time: when ? when.format('HH:mm') : '',
    endTime: end ? end.format('HH:mm') : '',
    location: d.location ?? '',
    remind: d.remindBeforeMin ?? (d.kind === 'event' ? 15 : 0),
    repeat: d.repeat ?? 'none',
    priority: d.priority ?? 'mid',
  };
}

const at = (date: string, time: string) => dayjs(`${date}T${time}`).format();

/** The draft as confirmed: the edits written in, the ambiguity list cleared. */
export function applyDraftEdits(d: ItemDraft, e: DraftEdits): ItemDraft {
  const { ambiguous: _a, ...rest } = d;
  const out: ItemDraft = { ...rest, title: e.title.trim() || d.title };
  if (d.kind === 'event') {
    const day = e.date || dayjs().format('YYYY-MM-DD');
    out.startAt = at(day, e.time || '20:00');
    if (e.endTime) out.endAt = at(day, e.endTime);
    else delete out.endAt;
    const place = e.location.trim();
    if (place) out.location = place;
    else delete out.location;
    out.remindBeforeMin = e.remind;
    out.repeat = e.repeat;
  } else if (d.kind === 'todo') {
    if (e.date) out.dueAt = at(e.date, e.time || '21:00');
    else delete out.dueAt;
    out.priority = e.priority;
  } else if (d.kind === 'reminder') {
    if (e.date) out.startAt = at(e.date, e.time || '00:00');
    else delete out.startAt;
  }
  return out;
}

const fmt = (iso: string, pattern: string) => dayjs(iso).format(pattern);

export function summaryRows(d: ItemDraft): [string, string][] {
  if (d.kind === 'memory') return [['内容', d.title]];
  if (d.kind === 'todo') {
    return [
      ['标题', d.title],
      ['截止', valid(d.dueAt) ? fmt(d.dueAt!, 'M月D日(ddd)HH:mm') + ' 前' : '未安排'],
      ['优先级', d.priority === 'high' ? '高' : d.priority === 'low' ? '低' : '中'],
    ];
  }
  const rows: [string, string][] = [['标题', d.title]];
  let time = '未安排';
  if (valid(d.startAt)) time = fmt(d.startAt!, 'M月D日(ddd)HH:mm') + (valid(d.endAt) ? '–' + fmt(d.endAt!, 'HH:mm') : '');
  rows.push(['时间', time]);
  if (d.location) rows.push(['地点', d.location]);
  const lead = d.remindBeforeMin ?? (d.kind === 'event' ? 15 : 0);
  rows.push(['提醒', remindLabel(lead)]);
  rows.push(['重复', d.repeat && d.repeat !== 'none' ? REPEAT_LABEL[d.repeat] : '不重复']);
  return rows;
}

export function decidedTime(d: ItemDraft): string {
  if (d.kind === 'todo') return valid(d.dueAt) ? fmt(d.dueAt!, 'M月D日 HH:mm') + ' 前' : '未安排';
  return valid(d.startAt) ? fmt(d.startAt!, 'M月D日(ddd)HH:mm') : '';
}

export const hasAmbiguousTime = (d: ItemDraft) => !!d.ambiguous?.some((f) => f === 'startAt' || f === 'dueAt');
