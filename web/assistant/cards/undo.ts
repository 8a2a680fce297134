// The undo runner: an assistant receipt's undo record turned back into store calls, with a toast.
import { ItemDraftSchema, type ItemDraft } from '../../planner/draft';
import { useGoals } from '../../planner/goals';
import { useSchedule } from '../../planner/store';
import type { EventRecord, SlotRecord, TodoRecord } from '../../planner/schedule';
import { push } from '../../shell/toast/toastStore';
import { hasMemorySource, memorySource } from '../ports';
import type { UndoAction } from '../tools/framework';

const toast = (text: string) => push({ text, icon: 'undo' });

const DROPPED_LABELS: Record<string, string> = {
  repeat: '重复规则',
  remindBeforeMin: '提醒',
  repeatCustom: '自定义重复',
  location: '地点',
  note: '备注',
  startAt: '开始时间',
  endAt: '结束时间',
};

/** A draft rebuilt from a deleted event's stored copy; fields the contract refuses are dropped. */
export function recreateDraft(copy: Record<string, unknown>): { draft: ItemDraft; dropped: string[] } {
  const known = new Set(Object.keys(ItemDraftSchema.shape));
  const { id: _id, done: _done, ...rest } = copy;
  let draft: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(rest)) if (known.has(k) && v !== undefined && v !== null) draft[k] = v;
  draft.kind = 'event';
  if (typeof draft.title !== 'string' || !draft.title.trim()) draft.title = '恢复的日程';
  const dropped: string[] = [];
  for (let round = 0; round < 8; round++) {
    const parsed = ItemDraftSchema.safeParse(draft);
    if (parsed.success) {
      const ok = parsed.data as ItemDraft;
      // A custom repeat whose rule was refused would have no rule to repeat by.
      if (ok.repeat === 'custom' && !ok.repeatCustom) ok.repeat = 'none';
      return { draft: ok, dropped };
    }
    const fields = [...new Set(parsed.error.issues.map((i) => String(i.path[0] ?? '')))].filter((f) => f && f !== 'kind' && f !== 'title');
    if (fields.length === 0) break;
    for (const f of fields) {
      delete draft[f];
      dropped.push(f);
    }
  }
  const title = draft.title as string;
  const all = Object.keys(draft).filter((k) => k !== 'kind' && k !== 'title');
  return { draft: { kind: 'event', title }, dropped: [...dropped, ...all] };
}

const isRestorable = (copy: Record<string, unknown>) =>
  typeof copy.id === 'string' && copy.id !== '' && typeof copy.startAt === 'string' && Number.isFinite(Date.parse(copy.startAt));

/**
 * Puts back an event the assistant deleted, from the copy its receipt kept. Under its own id, when
 * that id is free, the record returns exactly as it was stored: its times, place, repeat rule, note,
 * links, done and skipped days, subtasks and tags, whatever the draft contract would say of them, so
 * what points at it still does. Only when that cannot be (the id is taken by another event, or the
 * copy is no record) is a new event built from the copy through the draft contract; the fields it
 * refused are answered as dropped.
 */
export function restoreDeletedEvent(copy: Record<string, unknown>): { dropped: string[] } {
  if (isRestorable(copy) && useSchedule.restoreEventExact(JSON.parse(JSON.stringify(copy)) as EventRecord)) return { dropped: [] };
  const { draft, dropped } = recreateDraft(copy);
  useSchedule.addDraft(draft, { kind: 'manual', at: new Date().toISOString() });
  return { dropped };
}

/** An update's undo keeps null for a field the record did not have: the store removes a field given as undefined. */
function withoutAbsent(patch: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(patch).map(([k, v]) => [k, v === null ? undefined : v]));
}

/**
 * Reverses one tool change and says so in a toast. Answers false when it could not (the store it
 * needs is missing, nothing was kept to put back): the change still stands and may be undone later.
 */
export function runUndo(u: UndoAction): boolean {
  const patch = (u.patch ?? {}) as Record<string, unknown>;
  switch (u.op) {
    case 'remove':
      if (u.kind === 'event') {
        if (useSchedule.undoCreateEvent(u.id)) toast('已撤销创建');
      } else if (u.kind === 'todo') {
        if (useSchedule.undoCreateTodo(u.id)) toast('已撤销创建');
      } else if (u.kind === 'slot') {
        useSchedule.deleteSlot(u.id);
        toast('已撤销,刚建的那条去掉了');
      } else if (u.kind === 'memory') {
        if (!hasMemorySource()) return refuse('这条撤不了:记忆库还没接上');
        memorySource().remove(u.id);
        toast('已撤销,刚记的那条忘掉了');
      } else if (u.kind === 'goal' || u.kind === 'habit') {
        useGoals.undoCreate(u.kind, u.id);
        toast('已撤销创建');
      }
      return true;
    case 'patch':
      if (u.kind === 'event') useSchedule.updateEvent(u.id, withoutAbsent(patch) as Partial<EventRecord>);
      else if (u.kind === 'todo') useSchedule.updateTodo(u.id, withoutAbsent(patch) as Partial<TodoRecord>);
      else if (u.kind === 'slot') useSchedule.updateSlot(u.id, patch as Partial<SlotRecord>);
      else if (u.kind === 'memory') {
        if (!hasMemorySource()) return refuse('这条撤不了:记忆库还没接上');
        memorySource().update(u.id, typeof patch.text === 'string' ? patch.text : '');
      } else if (u.kind === 'goal') useGoals.updateGoal(u.id, patch);
      else if (u.kind === 'habit') useGoals.updateHabit(u.id, patch);
      else return false;
      toast('已撤销,改回原来的样子');
      return true;
    case 'restore':
      if (u.kind === 'todo') {
        useSchedule.restoreTodo(u.id);
        toast('已撤销,从垃圾箱捡回来了');
      } else if (u.kind === 'memory') {
        if (!hasMemorySource()) return refuse('这条撤不了:记忆库还没接上');
        const source = memorySource() as ReturnType<typeof memorySource> & { restore?: (fact: unknown) => void };
        if (typeof patch.id === 'string' && typeof patch.text === 'string' && typeof patch.createdAt === 'string' && source.restore) source.restore(patch);
        else if (typeof patch.text === 'string' && patch.text) source.add(patch.text);
        else return refuse('这条撤不了:没有留下它原来的内容');
        toast('已撤销,那条记忆放回去了');
      } else if (u.kind === 'slot') {
        const slots = patch.slots;
        if (!Array.isArray(slots)) return refuse('这条撤不了:没有留下它们原来的样子');
        const count = useSchedule.restoreSlots(slots as SlotRecord[]);
        toast(count > 0 ? `已撤销,放回了 ${count} 段安排` : '那几段已经在了,没有重复放回');
      } else if (u.kind === 'goal' || u.kind === 'habit') {
        useGoals.restore(u.kind, u.id);
        toast('已撤销,从垃圾箱捡回来了');
      } else if (u.kind === 'event') {
        return refuse('这条撤不了:没有它的撤销方案');
      }
      return true;
    case 'recreate': {
      if (u.kind !== 'event') return false;
      // Already back (another undo, the trash, sync): a second copy would only double it.
      if (useSchedule.get().events.some((e) => e.id === u.id)) {
        toast('这条日程已经在了,没有重复建回');
        return true;
      }
      const { dropped } = restoreDeletedEvent(patch);
      const labels = [...new Set(dropped)].map((f) => DROPPED_LABELS[f] ?? f);
      toast(labels.length ? `已撤销,日程建回来了,但${labels.join('、')}没能还原` : '已撤销,日程建回来了');
      return true;
    }
  }
  return false;
}

function refuse(text: string): false {
  toast(text);
  return false;
}
