// Creating items from a draft (quick add, the assistant, the mini bar through the main window).
import { dayjs } from '../../shell/dates';
import { track } from '../../shell/telemetry/telemetry';
import type { ItemDraft } from '../draft';
import { creationActivityText, defaultLeadMinutes, type EventRecord, type ItemSource, type TodoRecord } from '../schedule';
import { nextId } from './ids';
import { refuseTooLong } from './limits';
import { commit, current, nowIso } from './state';

// Undefined fields stay out of the record, so the stored JSON and sync diffs see only what was set.
function compact<T extends object>(record: T): T {
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined)) as T;
}

const isoOf = (t: string | undefined) => (t === undefined ? undefined : dayjs(t).toISOString());

/** An event draft without a start is tonight at 20:00. */
function defaultStart(): string {
  return dayjs().hour(20).minute(0).second(0).millisecond(0).toISOString();
}

export function addDraft(draft: ItemDraft, source?: ItemSource): string {
  refuseTooLong(draft);
  track('schedule_created', { kind: draft.kind ?? 'event', from: source?.kind ?? 'ui' });
  const s = current();
  const id = nextId(s);
  const activity = [{ at: nowIso(), text: creationActivityText(source) }];
  if (draft.kind === 'todo') {
    // A to-do takes neither the draft's end nor its all-day flag.
    const todo: TodoRecord = compact({
      id,
      title: draft.title,
      dueAt: isoOf(draft.dueAt),
      priority: draft.priority ?? 'mid',
      done: false,
      note: draft.note,
      source,
      activity,
      goalId: draft.goalId || undefined,
    });
    commit({ todos: [todo, ...s.todos] });
    return id;
  }
  let startAt = isoOf(draft.startAt) ?? defaultStart();
  if (draft.allDay) startAt = dayjs(startAt).startOf('day').toISOString();
  const event: EventRecord = compact({
    id,
    title: draft.title,
    startAt,
    endAt: isoOf(draft.endAt),
    location: draft.location,
    remindBeforeMin: draft.remindBeforeMin ?? defaultLeadMinutes(),
    allDay: draft.allDay ? true : undefined,
    repeat: draft.repeat ?? 'none',
    repeatCustom: draft.repeatCustom,
    url: draft.url || undefined,
    note: draft.note,
    source,
    activity,
  });
  commit({ events: [...s.events, event] });
  return id;
}
