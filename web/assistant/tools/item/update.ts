// The `item` tool's update: changes only the fields the user's words of this turn support, keeps the
// length of a moved event, and says on the card what changed, what was left alone, and how to undo.
import type { EventView, TodoView } from '../../ports/types';
import {
  checkEndAfterStart,
  dueModelNote,
  dueNotes,
  groundPriority,
  guarded,
  isWriteFailure,
  leadLabel,
  PRIORITY_LABEL,
  readMoment,
  repeatLabel,
  shortTime,
  toolError,
  toolOk,
  toolProtocolError,
  ungroundedFields,
  FIELD_LABELS,
  checkIdProvenance,
  type DisplayChange,
  type DisplayChip,
  type DisplayNote,
  type ToolDisplay,
  type ToolOutcome,
} from '../framework';
import { midnightNobodySaid, type DueVerdict } from '../framework/grounding';
import { END_BEFORE_START_USER } from '../framework/timeChecks';
import { draftBoundsRefusal, goalRefusal, linkRefusal } from './checks';
import { CUSTOM_NEEDS_EVERY, groundTodoDue } from './create';
import { displayKind, draftFromArgs, filled, notFoundOnWrite, provenanceRefusal, storedMoment, textOf, turnText, type ItemCtx, type ItemPatch } from './context';

export const SINGLE_OCCURRENCE_TEXT =
  '(做不到:重复日程的单独一次改不了(时间和内容都不行),这次**什么都没改**。要跳过那一天,用 delete 配同一个 occurrenceDay;要不就改整个系列,或者让用户在日历上点那一次(「跳过本次」或只改那一次)。绝不新建一条再留着旧的 —— 那会多出一条永久的重复,他几周后才发现)';
export const SERIES_MODEL_NOTE = '(注意:这是重复日程,这次改的是**它的每一次**,不是某一次;回话里别说成「改了那一次」)';
export const WHOLE_DAY_MOVE_UNSAID =
  '(没有改:他没说「全天」,allDay 没有采用;照你给的 startAt 改,它就成了一条半夜 0 点的定时日程,**一个字都没有动**。只挪日子就带上它原来的钟点再发一次;拿不准就先问他)';
export const WHOLE_DAY_MOVE_USER = '没改 —— 要挪到哪天几点?';
export const NOT_UNDOABLE_NOTE = '这会儿读不到它改之前的样子,所以这次没法撤销';

const hm = (t: unknown) => {
  const ms = readMoment(t);
  if (ms === null) return '';
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};
const span = (start: unknown, end: unknown) => (filled(start) ? shortTime(start) + (filled(end) ? ' – ' + hm(end) : '') : '');
const sameTime = (a: unknown, b: unknown) => {
  const x = readMoment(a);
  const y = readMoment(b);
  return x !== null && y !== null ? x === y : a === b;
};
const differs = (field: string, next: unknown, old: unknown) =>
  field === 'startAt' || field === 'endAt' || field === 'dueAt' ? !sameTime(next, old) : JSON.stringify(next) !== JSON.stringify(old);

const EVENT_KEYS = ['title', 'startAt', 'endAt', 'location', 'url', 'note'] as const;
const TODO_KEYS = ['title', 'dueAt', 'priority', 'note', 'goalId'] as const;

function changeList(kind: string, stored: Record<string, unknown>, patch: Record<string, unknown>): DisplayChange[] {
  const out: DisplayChange[] = [];
  const push = (field: string, from: string, to: string) => {
    if (to && to !== from) out.push({ field, from: from || '(空)', to });
  };
  push('标题', textOf(stored.title), textOf(patch.title));
  if (kind === 'event') {
    if (patch.startAt || patch.endAt) {
      push('时间', span(stored.startAt, stored.endAt), span(patch.startAt ?? stored.startAt, patch.endAt ?? stored.endAt));
    }
    push('地点', textOf(stored.location), textOf(patch.location));
    if (typeof patch.remindBeforeMin === 'number' && patch.remindBeforeMin !== stored.remindBeforeMin) {
      push('提醒', leadLabel(stored.remindBeforeMin), `提前 ${patch.remindBeforeMin} 分钟`);
    }
    if (patch.repeat !== undefined || patch.repeatCustom !== undefined) {
      push('重复', repeatLabel(stored.repeat, stored.repeatCustom as never), repeatLabel(patch.repeat ?? stored.repeat, (patch.repeatCustom ?? stored.repeatCustom) as never));
    }
    if (patch.allDay === true && stored.allDay !== true) push('全天', '否', '是');
  } else {
    if (patch.dueAt) push('截止', shortTime(stored.dueAt) || '未分配', shortTime(patch.dueAt));
    if (patch.priority) push('优先级', PRIORITY_LABEL[String(stored.priority)] ?? '', PRIORITY_LABEL[String(patch.priority)] ?? '');
    if (patch.goalId && patch.goalId !== stored.goalId) push('目标', textOf(stored.goalId) || '(没挂)', String(patch.goalId));
  }
  push('备注', textOf(stored.note), textOf(patch.note));
  return out;
}

function keptChips(kind: string, stored: Record<string, unknown>, patch: Record<string, unknown>): DisplayChip[] {
  const chips: DisplayChip[] = [];
  if (kind === 'event') {
    const lead = stored.remindBeforeMin;
    if (typeof lead === 'number' && lead !== 0 && patch.remindBeforeMin === undefined) chips.push({ icon: 'bell', text: `提前 ${lead} 分钟`, quiet: true });
    if (stored.repeat && stored.repeat !== 'none' && patch.repeat === undefined) chips.push({ icon: 'repeat', text: repeatLabel(stored.repeat, stored.repeatCustom as never), quiet: true });
    if (filled(stored.location) && !patch.location) chips.push({ icon: 'place', text: textOf(stored.location), quiet: true });
  } else {
    if (stored.priority && !patch.priority) chips.push({ icon: 'flag', text: '优先级 ' + (PRIORITY_LABEL[String(stored.priority)] ?? stored.priority), quiet: true });
    if (filled(stored.note) && !patch.note) chips.push({ icon: 'note', text: textOf(stored.note), quiet: true });
  }
  return chips;
}

const UNDO_FIELDS: Record<'event' | 'todo', readonly string[]> = {
  event: ['title', 'note', 'startAt', 'endAt', 'location', 'url', 'remindBeforeMin', 'repeat', 'repeatCustom', 'allDay'],
  todo: ['title', 'note', 'dueAt', 'priority', 'goalId'],
};
const blank = (v: unknown) => v === undefined || v === null || v === '';

/**
 * What puts the record back: every field that differs between the record before and after the write,
 * with its old value. The store may change more than was asked (an all-day event starts at midnight),
 * so the record after the write is compared, not the patch. null stands for a field the record did
 * not have, so undoing removes it again.
 */
function undoPatch(kind: 'event' | 'todo', before: Record<string, unknown>, after: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const f of UNDO_FIELDS[kind]) {
    if (blank(before[f]) && blank(after[f])) continue;
    if (!differs(f, after[f], before[f])) continue;
    out[f] = blank(before[f]) ? null : before[f];
  }
  return out;
}

/** The record as the store holds it after the write; the stored one with the patch when the outcome carries none. */
function afterWrite(outcome: unknown, stored: Record<string, unknown> | null, write: Record<string, unknown>): Record<string, unknown> | null {
  const row = (outcome as { row?: unknown } | null | undefined)?.row;
  if (row && typeof row === 'object') return row as Record<string, unknown>;
  return stored ? { ...stored, ...write } : null;
}

export async function update(c: ItemCtx): Promise<ToolOutcome> {
  const { args, ports, noun } = c;
  const id = textOf(args.id);
  if (!id) return toolProtocolError('缺少 id,无法定位要修改的条目');
  const d: ItemPatch = draftFromArgs(args);
  const kind = args.kind as 'event' | 'todo';

  const read = await ports.repo.getById(kind, id).catch(() => ({ status: 'error' as const }));
  if (read.status === 'not-found') {
    const t = `没找到这条${noun}(id 不对,或它已经被删掉了)—— 什么都没有改动`;
    return toolError(t, t);
  }
  const stored = read.status === 'found' ? (read.item as EventView & TodoView) : null;
  const storedRec = stored as unknown as Record<string, unknown> | null;

  let due: DueVerdict = { verdict: 'kept' };
  if (kind === 'todo') due = await groundTodoDue(c, d, d.title, stored?.title);

  let priorityKept: { stored: string; given: string } | null = null;
  let priorityFrom: 'said' | 'unverified' | undefined;
  if (d.priority) {
    priorityFrom = groundPriority(ports, d.title || stored?.title);
    if (priorityFrom === 'unverified' && stored?.priority && stored.priority !== d.priority) {
      priorityKept = { stored: stored.priority, given: d.priority };
      delete d.priority;
    }
  }

  const turn = turnText(ports);
  const patchRec = d as unknown as Record<string, unknown>;
  const untouched = ungroundedFields(turn, patchRec, storedRec).filter((f) => f !== 'priority' && f !== 'dueAt');
  if (kind === 'event' && untouched.includes('allDay') && d.startAt && !untouched.includes('startAt') && midnightNobodySaid(turn, d.startAt, c.zone, d)) return toolProtocolError(WHOLE_DAY_MOVE_UNSAID, WHOLE_DAY_MOVE_USER);
  for (const f of untouched) delete patchRec[f];
  const untouchedLabels = [...new Set(untouched.map((f) => FIELD_LABELS[f] ?? f))];

  const prov = await checkIdProvenance(ports, stored);
  if (!prov.ok) return provenanceRefusal('改', prov.got, prov.meant);

  if (kind === 'event' && filled(args.occurrenceDay) && stored?.repeat && stored.repeat !== 'none') return toolProtocolError(SINGLE_OCCURRENCE_TEXT);
  if (kind === 'event' && d.repeat === 'custom' && !(typeof args.repeatEvery === 'number' && args.repeatEvery >= 1)) return toolProtocolError(CUSTOM_NEEDS_EVERY);

  const goal = await goalRefusal(c, d);
  if (goal) return goal;
  const link = linkRefusal(d);
  if (link) return link;

  const write: Record<string, unknown> = {};
  if (kind === 'event') {
    if (d.startAt && !d.endAt && stored?.startAt && stored.endAt) {
      const shift = (readMoment(d.startAt) ?? 0) - (readMoment(stored.startAt) ?? 0);
      const oldEnd = readMoment(stored.endAt);
      if (oldEnd !== null && readMoment(d.startAt) !== null) d.endAt = new Date(oldEnd + shift).toISOString();
    }
    const bad = checkEndAfterStart(d.startAt ?? stored?.startAt, d.endAt ?? stored?.endAt);
    if (bad) return toolError(bad, END_BEFORE_START_USER);
    for (const k of EVENT_KEYS) if (filled(patchRec[k])) write[k] = patchRec[k];
    if (typeof d.remindBeforeMin === 'number') write.remindBeforeMin = d.remindBeforeMin;
    // Repeat and all-day changes left here were asked for in the user's words (see the grounding above).
    if (d.repeat) write.repeat = d.repeat;
    if (d.repeatCustom) write.repeatCustom = d.repeatCustom;
    if (d.allDay === true) write.allDay = true;
    for (const k of ['startAt', 'endAt'] as const) if (typeof write[k] === 'string') write[k] = storedMoment(write[k] as string);
  } else {
    for (const k of TODO_KEYS) if (filled(patchRec[k])) write[k] = patchRec[k];
    if (typeof write.dueAt === 'string') write.dueAt = storedMoment(write.dueAt);
  }
  const outOfBounds = draftBoundsRefusal(write, '改');
  if (outOfBounds) return outOfBounds;
  const outcome = kind === 'event' ? await ports.repo.updateEvent(id, write) : await ports.repo.updateTodo(id, write);
  if (isWriteFailure(ports, 'item', kind === 'event' ? 'updateEvent' : 'updateTodo', outcome)) return notFoundOnWrite('改', noun);

  const series = kind === 'event' && !!stored?.repeat && stored.repeat !== 'none' && (write.startAt !== undefined || write.endAt !== undefined);
  const oldTitle = textOf(stored?.title);
  const newTitle = textOf(write.title);
  const renamed = !!oldTitle && !!newTitle && oldTitle !== newTitle;
  const after = afterWrite(outcome, storedRec, write);
  // A start the store moved on its own (an all-day event begins at midnight) is a change too.
  const shown = { ...write };
  if (kind === 'event' && after && storedRec && differs('startAt', after.startAt, write.startAt ?? storedRec.startAt)) shown.startAt = after.startAt;
  const changes = storedRec ? guarded(ports, 'item:diff', () => changeList(kind, storedRec, shown), []) : [];

  let modelText = `已更新${noun}` + dueModelNote(due);
  if (series) modelText += SERIES_MODEL_NOTE;
  if (renamed) {
    modelText += `(标题从「${oldTitle}」改成了「${newTitle}」—— 回话里一定要说出来,例如「已把「${oldTitle}」改名为「${newTitle}」」:用户多半只看回话,这是他发现改错了条的唯一机会)`;
  }
  if (priorityKept) {
    modelText += `(优先级没有改:他这一轮没提优先级,存着的是「${PRIORITY_LABEL[priorityKept.stored] ?? priorityKept.stored}」,你给的是「${PRIORITY_LABEL[priorityKept.given] ?? priorityKept.given}」。用户没说的字段别动 —— 编出来的值会永久盖掉他的数据)`;
  }
  if (untouchedLabels.length) {
    modelText += `(这几样他这一轮**一个字都没提**,所以**没有改**:${untouchedLabels.join('、')}。用户没说的字段别动 —— 编出来的值会永久盖掉他的数据)`;
  }

  const notes: DisplayNote[] = [];
  if (renamed) notes.push({ tone: 'info', text: `改名了:「${oldTitle}」→「${newTitle}」—— 要是改错了条,现在点撤销` });
  if (priorityKept) notes.push({ tone: 'info', text: `你这次没提优先级,我没动它 —— 还是「${PRIORITY_LABEL[priorityKept.stored] ?? priorityKept.stored}」。要改的话说一句就行` });
  if (untouchedLabels.length) notes.push({ tone: 'info', text: `你这次没提${untouchedLabels.join('、')},我没动 —— 要改的话说一句就行` });
  notes.push(...dueNotes(due));
  if (!stored) notes.push({ tone: 'info', text: NOT_UNDOABLE_NOTE });
  if (series) notes.push({ tone: 'info', text: `${noun}的每一次都跟着改了 —— 要只改某一次,在日历上点那一次` });

  const chips = storedRec ? guarded(ports, 'item:keptChips', () => keptChips(kind, storedRec, write), []) : [];
  const undo = storedRec && after && changes.length > 0 ? guarded(ports, 'item:undoPatch', () => undoPatch(kind, storedRec, after), null) : null;
  const newTime = kind === 'event' ? (shown.startAt ?? stored?.startAt) : (write.dueAt ?? stored?.dueAt);
  const display: ToolDisplay = {
    kind: displayKind(args),
    action: 'update',
    title: newTitle || oldTitle || textOf(args.title) || noun,
    time: shortTime(newTime),
    ...(kind === 'todo' && due.verdict === 'kept' && due.from ? { dueFrom: due.from } : {}),
    ...(priorityFrom ? { priorityFrom } : {}),
    ...(changes.length ? { changes } : {}),
    ...(notes.length ? { notes } : {}),
    ...(chips.length ? { chips } : {}),
    ...(undo && Object.keys(undo).length ? { undo: { kind, id, op: 'patch' as const, patch: undo } } : { undoable: false as const }),
  };
  return toolOk(modelText, { id, display });
}
