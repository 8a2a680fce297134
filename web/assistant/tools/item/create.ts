// The `item` tool's create: a new event or to-do, written at once, with a receipt that says what else
// is on at that time, what was not written and why, and a second reading of an uncertain time.
import type { EventView } from '../../ports/types';
import {
  checkEndAfterStart,
  describeEvent,
  describeTodo,
  dueModelNote,
  FIELD_LABELS,
  dueNotes,
  groundDue,
  groundPriority,
  guarded,
  isWriteFailure,
  outcomeId,
  readMoment,
  reportDueDoubt,
  reportToolFailure,
  shortTime,
  toolError,
  toolOk,
  toolProtocolError,
  type DisplayAlternatives,
  type DisplayNote,
  type ToolDisplay,
  type ToolOutcome,
} from '../framework';
import { ungroundedOnCreate, midnightNobodySaid, type DueVerdict } from '../framework/grounding';
import { END_BEFORE_START_USER } from '../framework/timeChecks';
import { draftBoundsRefusal, goalRefusal, linkRefusal } from './checks';
import { displayKind, draftFromArgs, filled, textOf, turnText, type ItemCtx, type ItemPatch } from './context';

export const CUSTOM_NEEDS_EVERY = 'repeat=custom 必须配 repeatEvery(每几周 / 每几个月一次,「每两周」→ 2);按周可再给 repeatWeekdays';
export const EVENT_NEEDS_START =
  '缺少 startAt:日程得有个开始时间,这一条**没有建**。用户没说几点就先问他(哪天、几点);只是要做的事、没有时间,就用 kind=todo 记成待办';
export const EVENT_NEEDS_START_USER = '这条日程还差个时间 —— 哪天几点?';
export const WHOLE_DAY_UNSAID =
  '(没有建:他没说「全天」,allDay 没有采用;可你给的 startAt 是半夜 0 点,不按全天记就成了一条半夜的定时日程,还会在前一晚响。先问他哪天、几点;他说了哪一天又没说钟点,那就是全天)';
export const UNCHECKED_NOTE = '没能核对那段时间有没有别的安排';
export const ALT_FALLBACK_NOTE = '这个说法我拿不准,下面两个时刻都说得通 —— 现在用的是第一个';

/** The first open to-do whose title lies inside the fragment the time was said in. */
async function attachedTitle(c: ItemCtx, v: DueVerdict, own: string): Promise<DueVerdict> {
  if (v.verdict !== 'partial' || !v.fragment) return v;
  try {
    const { todos } = await c.ports.repo.listUpcoming(1);
    const hit = todos.find((t) => t.title.trim() && t.title.trim() !== own && v.fragment.includes(t.title.trim()));
    return hit ? { ...v, attachedTo: hit.title.trim() } : v;
  } catch (err) {
    reportToolFailure(c.ports, 'item:attachedTitle', err);
    return v;
  }
}

/** Grounds a to-do's due time; a due time the user did not say is removed from the draft. */
export async function groundTodoDue(c: ItemCtx, d: ItemPatch, title: string, storedTitle?: string): Promise<DueVerdict> {
  let v = groundDue(c.ports, d.dueAt, title, storedTitle);
  v = await attachedTitle(c, v, title || storedTitle || '');
  if (v.verdict !== 'kept') {
    delete d.dueAt;
    reportDueDoubt(c.ports, v, title || storedTitle || '');
  }
  return v;
}

function alternatives(c: ItemCtx, d: ItemPatch): DisplayAlternatives | null {
  const { args, now } = c;
  const current = c.args.kind === 'event' ? d.startAt : d.dueAt;
  if (!filled(args.altStartAt) || !current || !filled(args.ambiguousNote)) return null;
  const alt = readMoment(args.altStartAt);
  const cur = readMoment(current);
  if (alt === null || cur === null || alt === cur || alt <= now) return null;
  const s = readMoment(args.startAt);
  const e = readMoment(args.endAt);
  const span = s !== null && e !== null ? e - s : null;
  const altEnd = span !== null ? new Date(alt + span).toISOString() : undefined;
  return {
    field: '时间',
    why: textOf(args.ambiguousNote),
    options: [
      { label: shortTime(current), startAt: current, ...(filled(args.endAt) ? { endAt: textOf(args.endAt) } : {}) },
      { label: shortTime(args.altStartAt), startAt: textOf(args.altStartAt), ...(altEnd ? { endAt: altEnd } : {}) },
    ],
  };
}

export async function create(c: ItemCtx): Promise<ToolOutcome> {
  const { args, ports, noun, zone, now } = c;
  const title = textOf(args.title);
  if (!title) return toolProtocolError('缺少标题,无法创建');
  // An event is something at a time: without one the store would put it at 20:00 tonight and remind
  // at a time nobody said. A to-do may stay untimed.
  if (args.kind === 'event' && !filled(args.startAt)) return toolProtocolError(EVENT_NEEDS_START, EVENT_NEEDS_START_USER);
  if (args.kind === 'event' && args.repeat === 'custom' && !(typeof args.repeatEvery === 'number' && args.repeatEvery >= 1)) {
    return toolProtocolError(CUSTOM_NEEDS_EVERY);
  }
  const d = draftFromArgs(args);
  const goal = await goalRefusal(c, d);
  if (goal) return goal;
  const link = linkRefusal(d);
  if (link) return link;
  if (args.kind === 'event') {
    // Events carry no goal and no to-do fields.
    delete d.goalId;
    delete d.priority;
    delete d.dueAt;
  }

  let due: DueVerdict = { verdict: 'kept' };
  let priorityFrom: 'said' | undefined;
  if (args.kind === 'todo') {
    due = await groundTodoDue(c, d, title);
    if (d.priority) {
      if (groundPriority(ports, title) === 'said') priorityFrom = 'said';
      else delete d.priority;
    }
  }
  if (args.kind === 'event') {
    const bad = checkEndAfterStart(d.startAt, d.endAt);
    if (bad) return toolError(bad, END_BEFORE_START_USER);
  }

  let others: EventView[] | undefined;
  try {
    others = (await ports.repo.listUpcoming(60)).events;
  } catch (err) {
    reportToolFailure(ports, 'item:existingEvents', err);
    others = undefined;
  }

  const { kind: _k, ...record } = d;
  const outOfBounds = draftBoundsRefusal(record, '记');
  if (outOfBounds) return outOfBounds;
  // Fields nobody asked for are not written: a model readily adds a weekly repeat, an all-day flag, a
  // reminder, a place or a note to "明天下午3点开会". They are named instead, on the card and to the model.
  const unasked = ungroundedOnCreate(turnText(ports), d as unknown as Record<string, unknown>);
  if (unasked.includes('repeat')) unasked.push('repeatCustom');
  if (args.kind === 'event' && unasked.includes('allDay') && midnightNobodySaid(turnText(ports), d.startAt, zone, d)) return toolProtocolError(WHOLE_DAY_UNSAID, EVENT_NEEDS_START_USER);
  for (const f of unasked) {
    delete (d as unknown as Record<string, unknown>)[f];
    delete (record as Record<string, unknown>)[f];
  }
  const unaskedLabels = [...new Set(unasked.map((f) => FIELD_LABELS[f] ?? f))];
  const outcome = args.kind === 'event' ? await ports.repo.createEvent(record) : await ports.repo.createTodo(record);
  const id = outcome && !isWriteFailure(ports, 'item', args.kind === 'event' ? 'createEvent' : 'createTodo', outcome) ? outcomeId(outcome) : undefined;
  if (!id) {
    return toolError(
      `(没记上:这条${noun}写了,但库里没有它 —— 别当成已经记下。可以原样再试一次,或者如实告诉用户没记上;别去 query 找它的 id,它没有 id)`,
      `没能记下这条${noun} —— 你再说一遍吧`,
    );
  }

  const described = guarded(
    ports,
    'item:describe',
    () => (args.kind === 'event' ? describeEvent({ ...d, id }, { now, zone, others }) : describeTodo({ ...d, id }, { now, zone, others })),
    { notes: [{ tone: 'info' as const, text: UNCHECKED_NOTE }] },
  );
  let alts: DisplayAlternatives | null = null;
  const altNotes: DisplayNote[] = [];
  if (filled(args.altStartAt)) {
    const built = guarded<DisplayAlternatives | null | 'failed'>(ports, 'item:alternatives', () => alternatives(c, d), 'failed');
    alts = built === 'failed' ? null : built;
    if (built === 'failed') {
      altNotes.push({ tone: 'info', text: textOf(args.ambiguousNote) || ALT_FALLBACK_NOTE }, { tone: 'info', text: ALT_FALLBACK_NOTE });
    }
  }
  const notes: DisplayNote[] = [...(described.notes ?? [])];
  if (others === undefined && !notes.some((n) => n.text === UNCHECKED_NOTE)) notes.push({ tone: 'info', text: UNCHECKED_NOTE });
  if (unaskedLabels.length) notes.push({ tone: 'info', text: `你没说${unaskedLabels.join('、')},这条先没加 —— 要的话说一句就行` });
  notes.push(...dueNotes(due), ...altNotes);

  const listTime = args.kind === 'event' ? shortTime(d.startAt) : shortTime(d.dueAt);
  const display: ToolDisplay = {
    kind: displayKind(args),
    action: 'create',
    title,
    time: described.time || listTime,
    ...(due.verdict === 'kept' && due.from ? { dueFrom: due.from } : {}),
    ...(priorityFrom ? { priorityFrom } : {}),
    ...(described.sub ? { sub: described.sub } : {}),
    ...(described.chips ? { chips: described.chips } : {}),
    ...(described.place ? { place: described.place } : {}),
    ...(notes.length ? { notes } : {}),
    ...(alts ? { alternatives: alts } : {}),
    undo: { kind: args.kind === 'event' ? 'event' : 'todo', id, op: 'remove' },
  };
  const unaskedNote = unaskedLabels.length
    ? `(这几样他这一轮**一个字都没提**,所以**没有写**:${unaskedLabels.join('、')}。用户没说的字段别加 —— 编出来的值会当真写进他的日程;回话里别说加了它们,要的话先问他)`
    : '';
  return toolOk(`已创建${noun}「${title}」` + dueModelNote(due) + unaskedNote, { id, display });
}

