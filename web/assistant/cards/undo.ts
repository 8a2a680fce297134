// The undo runner: an assistant receipt's undo record turned back into store calls, with a toast.
import { get } from 'svelte/store';
import { ItemDraftSchema, type ItemDraft } from '../../planner/draft';
import { useGoals } from '../../planner/goals';
import { useSchedule } from '../../planner/store';
import type { EventRecord, SlotRecord, TodoRecord } from '../../planner/schedule';
import { push } from '../../shell/toast/toastStore';
import { hasMemorySource, memorySource } from '../ports';
import type { MemoryFact } from '../ports/types';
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

// What the toast says when the record the undo needs is not there (any more): the card stays as it
// was, since nothing was undone.
export const UNDO_GONE_TEXT = '这条撤不了:它已经不在了';
export const UNDO_NOT_IN_TRASH_TEXT = '这条撤不了:垃圾箱里已经没有它了';
export const UNDO_NOT_BACK_TEXT = '这条没撤成:它没能放回去';

const schedule = () => useSchedule.get();
const hasEvent = (id: string) => schedule().events.some((e) => e.id === id);
const hasSlot = (id: string) => schedule().slots.some((x) => x.id === id);
const liveTodo = (id: string) => schedule().todos.some((t) => t.id === id);
const trashedTodo = (id: string) => schedule().trash.some((t) => t.id === id);
const goals = () => get(useGoals);
const liveGoal = (kind: 'goal' | 'habit', id: string) => (kind === 'goal' ? goals().goals : goals().habits).some((r) => r.id === id);
const trashedGoal = (kind: 'goal' | 'habit', id: string) => (kind === 'goal' ? goals().goalTrash : goals().habitTrash).some((r) => r.id === id);
/** The remembered facts, or null when the store cannot be read (not loaded, read-only). */
function facts(): readonly { id: string }[] | null {
  if (!hasMemorySource()) return null;
  try {
    return memorySource().facts();
  } catch {
    return null;
  }
}
const hasFact = (id: string) => (facts() ?? []).some((f) => f.id === id);
const MEMORY_UNREAD = '这条撤不了:记忆库还没接上';

/**
 * Reverses one tool change and says so in a toast. The record the undo works on is looked at before
 * and after: a record that is gone (deleted since, the trash emptied) or did not come back is
 * refused with a toast and answers false, so the card is not marked undone for nothing. False also
 * when it could not run at all (the store it needs is missing, nothing was kept to put back).
 */
export function runUndo(u: UndoAction): boolean {
  const patch = (u.patch ?? {}) as Record<string, unknown>;
  switch (u.op) {
    case 'remove':
      if (u.kind === 'event') {
        if (!useSchedule.undoCreateEvent(u.id)) return refuse(UNDO_GONE_TEXT);
        toast('已撤销创建');
      } else if (u.kind === 'todo') {
        if (!useSchedule.undoCreateTodo(u.id)) return refuse(UNDO_GONE_TEXT);
        toast('已撤销创建');
      } else if (u.kind === 'slot') {
        if (!hasSlot(u.id)) return refuse(UNDO_GONE_TEXT);
        useSchedule.deleteSlot(u.id);
        if (hasSlot(u.id)) return refuse(UNDO_NOT_BACK_TEXT);
        toast('已撤销,刚建的那条去掉了');
      } else if (u.kind === 'memory') {
        if (!facts()) return refuse(MEMORY_UNREAD);
        if (!hasFact(u.id)) return refuse(UNDO_GONE_TEXT);
        memorySource().remove(u.id);
        if (hasFact(u.id)) return refuse(UNDO_NOT_BACK_TEXT);
        toast('已撤销,刚记的那条忘掉了');
      } else if (u.kind === 'goal' || u.kind === 'habit') {
        if (!liveGoal(u.kind, u.id)) return refuse(UNDO_GONE_TEXT);
        useGoals.undoCreate(u.kind, u.id);
        if (liveGoal(u.kind, u.id)) return refuse(UNDO_NOT_BACK_TEXT);
        toast('已撤销创建');
      } else return false;
      return true;
    case 'patch':
      if (u.kind === 'event') {
        if (!hasEvent(u.id)) return refuse(UNDO_GONE_TEXT);
        useSchedule.updateEvent(u.id, withoutAbsent(patch) as Partial<EventRecord>);
      } else if (u.kind === 'todo') {
        // The store changes a to-do in the trash as well: it comes back as it was.
        if (!liveTodo(u.id) && !trashedTodo(u.id)) return refuse(UNDO_GONE_TEXT);
        useSchedule.updateTodo(u.id, withoutAbsent(patch) as Partial<TodoRecord>);
      } else if (u.kind === 'slot') {
        if (!hasSlot(u.id)) return refuse(UNDO_GONE_TEXT);
        useSchedule.updateSlot(u.id, patch as Partial<SlotRecord>);
      } else if (u.kind === 'memory') {
        if (!facts()) return refuse(MEMORY_UNREAD);
        if (!hasFact(u.id)) return refuse(UNDO_GONE_TEXT);
        memorySource().update(u.id, typeof patch.text === 'string' ? patch.text : '');
      } else if (u.kind === 'goal' || u.kind === 'habit') {
        if (!liveGoal(u.kind, u.id)) return refuse(UNDO_GONE_TEXT);
        if (u.kind === 'goal') useGoals.updateGoal(u.id, patch);
        else useGoals.updateHabit(u.id, patch);
      } else return false;
      toast('已撤销,改回原来的样子');
      return true;
    case 'restore':
      if (u.kind === 'todo') {
        if (liveTodo(u.id)) return already('这条待办已经在了,没有重复捡回');
        if (!trashedTodo(u.id)) return refuse(UNDO_NOT_IN_TRASH_TEXT);
        useSchedule.restoreTodo(u.id);
        if (!liveTodo(u.id)) return refuse(UNDO_NOT_BACK_TEXT);
        toast('已撤销,从垃圾箱捡回来了');
      } else if (u.kind === 'memory') {
        if (!facts()) return refuse(MEMORY_UNREAD);
        const source = memorySource();
        const whole = typeof patch.id === 'string' && typeof patch.text === 'string' && typeof patch.createdAt === 'string' && !!source.restore;
        if (!whole && !(typeof patch.text === 'string' && patch.text)) return refuse('这条撤不了:没有留下它原来的内容');
        if (typeof patch.id === 'string' && hasFact(patch.id)) return already('那条记忆已经在了,没有重复放回');
        const count = facts()!.length;
        if (whole) source.restore!(patch as unknown as MemoryFact);
        else source.add(patch.text as string);
        const back = whole ? hasFact(patch.id as string) : (facts()?.length ?? 0) > count;
        if (!back) return refuse(UNDO_NOT_BACK_TEXT);
        toast('已撤销,那条记忆放回去了');
      } else if (u.kind === 'slot') {
        const slots = patch.slots;
        if (!Array.isArray(slots)) return refuse('这条撤不了:没有留下它们原来的样子');
        const count = useSchedule.restoreSlots(slots as SlotRecord[]);
        const ids = (slots as Partial<SlotRecord>[]).map((x) => x?.id).filter((id): id is string => typeof id === 'string' && id !== '');
        if (ids.length === 0 || !ids.every(hasSlot)) return refuse(UNDO_NOT_BACK_TEXT);
        toast(count > 0 ? `已撤销,放回了 ${count} 段安排` : '那几段已经在了,没有重复放回');
      } else if (u.kind === 'goal' || u.kind === 'habit') {
        if (liveGoal(u.kind, u.id)) return already('这条已经在了,没有重复捡回');
        if (!trashedGoal(u.kind, u.id)) return refuse(UNDO_NOT_IN_TRASH_TEXT);
        useGoals.restore(u.kind, u.id);
        if (!liveGoal(u.kind, u.id)) return refuse(UNDO_NOT_BACK_TEXT);
        toast('已撤销,从垃圾箱捡回来了');
      } else if (u.kind === 'event') {
        return refuse('这条撤不了:没有它的撤销方案');
      } else return false;
      return true;
    case 'recreate': {
      if (u.kind !== 'event') return false;
      // Already back (another undo, the trash, sync): a second copy would only double it.
      if (hasEvent(u.id)) return already('这条日程已经在了,没有重复建回');
      const before = new Set(schedule().events.map((e) => e.id));
      const { dropped } = restoreDeletedEvent(patch);
      if (!schedule().events.some((e) => !before.has(e.id))) return refuse(UNDO_NOT_BACK_TEXT);
      const labels = [...new Set(dropped)].map((f) => DROPPED_LABELS[f] ?? f);
      toast(labels.length ? `已撤销,日程建回来了,但${labels.join('、')}没能还原` : '已撤销,日程建回来了');
      return true;
    }
  }
  return false;
}

/** The record is there already (undone elsewhere, brought back by hand or by sync): nothing to do, and the card may say undone. */
function already(text: string): true {
  toast(text);
  return true;
}

function refuse(text: string): false {
  toast(text);
  return false;
}
