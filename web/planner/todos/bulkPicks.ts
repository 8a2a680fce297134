// Actions on the picked to-dos. They report as one receipt in the chat; while no chat store runs, a
// toast with the same text (and one undo for the whole batch) stands in, so the change is never silent.
import { derived } from 'svelte/store';
import { pushUiBatch, type UiBatchDisplay } from '../../assistant/chat/uiBatch';
import { push } from '../../shell/toast/toastStore';
import { connectPicks } from '../menus/pickPort';
import { useSchedule } from '../store';
import { useTodoPicks } from './useTodoPicks';

export const completedReceiptText = (n: number) => `${n} 条标成完成了。`;
export const deletedReceiptText = (n: number) => `删了 ${n} 条 —— 都在垃圾箱里,要彻底删就去那儿清空。`;

function report(text: string, displays: UiBatchDisplay[], undo: () => void): void {
  if (pushUiBatch(text, displays)) return;
  push({ text, icon: 'undo', actions: [{ label: '撤销', onAction: undo, undo: true }] });
}

/** Completes every picked open to-do; answers how many were completed. */
export function bulkCompletePicks(): number {
  const { picked } = useTodoPicks.get();
  const live = new Map(useSchedule.get().todos.map((t) => [t.id, t]));
  const open = picked.filter((id) => live.get(id) && !live.get(id)!.done);
  if (open.length === 0) return 0;
  const doneAt = new Date().toISOString();
  for (const id of open) useSchedule.updateTodo(id, { done: true, doneAt });
  const now = new Map(useSchedule.get().todos.map((t) => [t.id, t]));
  const done = open.filter((id) => now.get(id)?.done).map((id) => now.get(id)!);
  const displays: UiBatchDisplay[] = done.map((t) => ({
    kind: 'todo',
    action: 'complete',
    title: t.title,
    undo: { kind: 'todo', id: t.id, op: 'patch', patch: { done: false } },
  }));
  report(completedReceiptText(done.length), displays, () => {
    for (const t of done) useSchedule.updateTodo(t.id, { done: false, doneAt: undefined });
  });
  useTodoPicks.clear();
  return done.length;
}

/** Moves every picked live to-do to the trash; answers how many moved. */
export function bulkDeletePicks(): number {
  const { picked } = useTodoPicks.get();
  const liveIds = new Set(useSchedule.get().todos.map((t) => t.id));
  // An entry already in the trash is not deleted again, so it is not part of this receipt either.
  const targets = picked.filter((id) => liveIds.has(id));
  if (targets.length === 0) return 0;
  for (const id of targets) useSchedule.deleteTodo(id, { silent: true });
  const trash = new Map(useSchedule.get().trash.map((t) => [t.id, t]));
  const moved = targets.filter((id) => trash.has(id)).map((id) => trash.get(id)!);
  const displays: UiBatchDisplay[] = moved.map((t) => ({
    kind: 'todo',
    action: 'delete',
    title: t.title,
    undo: { kind: 'todo', id: t.id, op: 'restore' },
  }));
  report(deletedReceiptText(moved.length), displays, () => {
    // Each restore goes to the front: the last one first keeps their order.
    for (const t of [...moved].reverse()) useSchedule.restoreTodo(t.id);
  });
  useTodoPicks.clear();
  return moved.length;
}

// The pick menu acts on this selection through its port.
connectPicks({
  count: derived(useTodoPicks, (s) => s.picked.length),
  completeAll: bulkCompletePicks,
  deleteAll: bulkDeletePicks,
  clear: () => useTodoPicks.clear(),
});
