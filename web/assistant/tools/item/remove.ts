// The `item` tool's complete and delete: tick a to-do off, move a to-do to the trash, delete an event
// or skip one day of a repeating one.
import { occurrencesOn, type EventRecord } from '../../../planner/schedule';
import type { EventView, TodoView } from '../../ports/types';
import {
  checkIdProvenance,
  checkTimes,
  describeEvent,
  guarded,
  isWriteFailure,
  leadLabel,
  repeatLabel,
  shortTime,
  toolError,
  toolOk,
  toolProtocolError,
  type DisplayChip,
  type ToolOutcome,
} from '../framework';
import { displayKind, filled, notFoundOnWrite, provenanceRefusal, textOf, type ItemCtx } from './context';

export const OCCURRENCE_NOTE = '(occurrenceDay 用上了:跳过的就是那一天,这条重复日程的其它几次一个都没动)';
export const SKIP_LIST_UNREADABLE =
  '(做不到:这台机器上读不到这条日程「哪几天不办」的记录,所以我不敢动它 —— 一个字都没改。告诉用户在日历上点那一次,那儿有「跳过本次」)';

export const OCCURRENCE_NOT_ON_DAY = '(做不到:这条重复日程那天本来就没有';
export const OCCURRENCE_DAY_UNCLEAR_USER = '日期没写清楚,这条没动';

/** Whether the series has an occurrence on the day, skipped days counted as its own. */
function fallsOn(event: EventView, day: string): boolean {
  return occurrencesOn([{ ...event, skippedOn: [] } as unknown as EventRecord], day).length > 0;
}

type Read = { status: 'found'; item: EventView | TodoView } | { status: 'not-found' } | { status: 'error' };

async function read(c: ItemCtx, kind: 'event' | 'todo', id: string): Promise<Read> {
  try {
    return (await c.ports.repo.getById(kind, id)) as Read;
  } catch (err) {
    guarded(c.ports, 'item:snapshot', () => {
      throw err;
    }, undefined);
    return { status: 'error' };
  }
}

const monthDay = (day: string) => {
  const [, m, d] = day.split('-').map(Number);
  return `${m}月${d}日`;
};

export async function complete(c: ItemCtx): Promise<ToolOutcome> {
  const { args, ports } = c;
  if (args.kind !== 'todo') return toolProtocolError('只有待办可以标记完成;日程请用 delete 或 update');
  const id = textOf(args.id);
  if (!id) return toolProtocolError('缺少 id,无法定位要完成的待办');
  const r = await read(c, 'todo', id);
  const stored = r.status === 'found' ? (r.item as TodoView) : null;
  const prov = await checkIdProvenance(ports, stored);
  if (!prov.ok) return provenanceRefusal('勾', prov.got, prov.meant);
  // The repository lists only open to-dos: one found by id but not among them was done before.
  const wasOpen = await ports.repo
    .listUpcoming(0)
    .then((u) => u.todos.some((t) => t.id === id))
    .catch(() => true);
  const outcome = await ports.repo.completeTodo(id);
  if (isWriteFailure(ports, 'item', 'completeTodo', outcome)) return notFoundOnWrite('勾', '待办');
  const title = stored?.title || textOf(args.title) || '待办已完成';
  // A to-do that was done already stays done, and its card offers no undo that would reopen it.
  if (stored && !wasOpen) {
    return toolOk('这条本来就已经完成了,没有再动(回话里别说成「刚标记完成」)', {
      id,
      display: { kind: 'todo', action: 'complete', title, note: '本来就已完成', undoable: false },
    });
  }
  return toolOk('已标记完成', { id, display: { kind: 'todo', action: 'complete', title, undo: { kind: 'todo', id, op: 'patch', patch: { done: false } } } });
}

export async function remove(c: ItemCtx): Promise<ToolOutcome> {
  const { args, ports, noun } = c;
  const id = textOf(args.id);
  if (args.kind === 'todo') {
    if (!id) return toolProtocolError('缺少 id,无法定位要删除的待办');
    const r = await read(c, 'todo', id);
    const stored = r.status === 'found' ? (r.item as TodoView) : null;
    const prov = await checkIdProvenance(ports, stored);
    if (!prov.ok) return provenanceRefusal('删', prov.got, prov.meant);
    const outcome = await ports.repo.deleteTodo(id);
    if (isWriteFailure(ports, 'item', 'deleteTodo', outcome)) return notFoundOnWrite('删', '待办');
    const title = stored?.title || textOf(args.title) || '待办已删除';
    return toolOk('已删除', { id, display: { kind: 'todo', action: 'delete', title, undo: { kind: 'todo', id, op: 'restore' } } });
  }

  if (!id) return toolProtocolError('缺少 id,无法定位要删除的日程');
  const r = await read(c, 'event', id);
  if (r.status === 'not-found') return notFoundOnWrite('删', noun);
  if (r.status === 'error') {
    const t = `这会儿读不到这条${noun},没有动它 —— 稍后再试`;
    return toolError(t, t);
  }
  const stored = r.item as EventView;
  const prov = await checkIdProvenance(ports, stored);
  if (!prov.ok) return provenanceRefusal('删', prov.got, prov.meant);
  const title = stored.title || textOf(args.title) || noun;

  const day = textOf(args.occurrenceDay);
  if (day && stored.repeat && stored.repeat !== 'none') {
    const badDay = checkTimes([], [['occurrenceDay', day]]);
    if (badDay) return toolError(badDay, OCCURRENCE_DAY_UNCLEAR_USER);
    const skipped = (stored as { skippedOn?: unknown }).skippedOn;
    if (!Array.isArray(skipped)) return toolProtocolError(SKIP_LIST_UNREADABLE);
    // Skipping a day the series does not fall on would answer as done while the real meeting stays.
    if (!skipped.includes(day) && !fallsOn(stored, day)) {
      return toolProtocolError(
        `${OCCURRENCE_NOT_ON_DAY}:「${title}」是${repeatLabel(stored.repeat, stored.repeatCustom)}的,${day} 那天没有它,所以没有可跳过的 —— **什么都没改**。先用 item(action=query, range=day) 看清它是哪一天,再用那一天的 occurrenceDay;别说成已经跳过)`,
        `「${title}」${monthDay(day)}那天本来就没有,没有可跳过的 —— 什么都没动`,
      );
    }
    if (skipped.includes(day)) {
      return toolOk(`${monthDay(day)}那次本来就跳过了,没有再动 ${OCCURRENCE_NOTE}`, { id, display: { kind: displayKind(args), action: 'delete', title, undoable: false } });
    }
    const outcome = await ports.repo.updateEvent(id, { skippedOn: [...skipped, day] });
    if (isWriteFailure(ports, 'item', 'updateEvent', outcome)) return notFoundOnWrite('改', noun);
    return toolOk(`已跳过 ${day} 的${noun}「${title}」—— 只跳过这一次,其它几次不变 ${OCCURRENCE_NOTE}`, {
      id,
      display: {
        kind: displayKind(args),
        action: 'delete',
        title,
        sub: `${monthDay(day)}这一次不办了 · 其它几次不变`,
        undo: { kind: 'event', id, op: 'patch', patch: { skippedOn: skipped.slice() } },
      },
    });
  }

  const outcome = await ports.repo.deleteEvent(id);
  if (isWriteFailure(ports, 'item', 'deleteEvent', outcome)) return notFoundOnWrite('删', noun);
  const described = guarded(ports, 'item:describe', () => describeEvent(stored, { now: c.now, zone: c.zone }), {});
  const chips: DisplayChip[] = [];
  const lead = leadLabel(stored.remindBeforeMin);
  if (lead) chips.push({ icon: 'bell', text: lead, quiet: true });
  chips.push({ icon: 'repeat', text: repeatLabel(stored.repeat, stored.repeatCustom), quiet: true });
  const full = (outcome as { row?: unknown } | undefined)?.row ?? stored;
  return toolOk(`已删除${noun}`, {
    id,
    display: {
      kind: displayKind(args),
      action: 'delete',
      title,
      time: described.time || shortTime(stored.startAt),
      ...(described.sub ? { sub: described.sub } : {}),
      chips,
      ...(filled(stored.location) ? { place: stored.location } : {}),
      undo: { kind: 'event', id, op: 'recreate', patch: JSON.parse(JSON.stringify(full)) as Record<string, unknown> },
    },
  });
}
