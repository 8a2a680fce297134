// The list's five groups, their colours and collapsed state, and the order the keyboard walks.
import { safeLocalStorage } from '../../platform/storage';
import { BUCKET_LABEL, byOrder, todoBucketOf, type MoveTarget, type TodoRecord, type TrashEntry } from '../schedule';

export type GroupBucket = MoveTarget;
export const GROUP_ORDER: GroupBucket[] = ['open', 'waiting', 'doing', 'done', 'trash'];
export const BUCKET_COLOR: Record<GroupBucket, string> = {
  open: '#B9C2CF',
  waiting: '#C08420',
  doing: '#4E6FE3',
  done: '#1F9E6B',
  trash: '#D6C9C9',
};
export { BUCKET_LABEL };
/** Height of a row, and of the gap that marks where a dragged row would land. */
export const TODO_ROW_H = 34;

export const COLLAPSED_KEY = 'mivo:todoCollapsed';
export type Collapsed = Partial<Record<GroupBucket, boolean>>;
export const DEFAULT_COLLAPSED: Collapsed = { done: true, trash: true };

export function loadCollapsed(): Collapsed {
  const raw = safeLocalStorage.get(COLLAPSED_KEY);
  if (!raw) return { ...DEFAULT_COLLAPSED };
  try {
    const v: unknown = JSON.parse(raw);
    if (!v || typeof v !== 'object' || Array.isArray(v)) return { ...DEFAULT_COLLAPSED };
    const out: Collapsed = {};
    for (const b of GROUP_ORDER) {
      const flag = (v as Record<string, unknown>)[b];
      if (typeof flag === 'boolean') out[b] = flag;
    }
    return out;
  } catch {
    return { ...DEFAULT_COLLAPSED };
  }
}

export function saveCollapsed(c: Collapsed): void {
  safeLocalStorage.set(COLLAPSED_KEY, JSON.stringify(c));
}

export interface TodoGroupData {
  bucket: GroupBucket;
  items: (TodoRecord | TrashEntry)[];
}

/** The live to-dos by bucket in list order, then the trash as stored. */
export function groupTodos(todos: TodoRecord[], trash: TrashEntry[]): TodoGroupData[] {
  const by: Record<string, TodoRecord[]> = { open: [], waiting: [], doing: [], done: [] };
  for (const t of todos) by[todoBucketOf(t)].push(t);
  return GROUP_ORDER.map((bucket) => ({
    bucket,
    items: bucket === 'trash' ? trash : by[bucket].slice().sort(byOrder),
  }));
}

/** Whether a group's rows show: expanded, or collapsed with a dragged row over it. */
export function groupOpen(bucket: GroupBucket, collapsed: Collapsed, dropZone: string | null): boolean {
  return !collapsed[bucket] || dropZone === 'b:' + bucket;
}

/** The ids the keyboard and Shift+click walk: the rows that show, in group order. */
export function visibleOrder(groups: TodoGroupData[], collapsed: Collapsed, dropZone: string | null): string[] {
  return groups.filter((g) => groupOpen(g.bucket, collapsed, dropZone)).flatMap((g) => g.items.map((t) => t.id));
}

/** One step of the cursor over the visible order: none is before the first; it stops at both ends. */
export function stepCursor(order: string[], cursor: string | null, dir: 1 | -1): string | null {
  if (order.length === 0) return null;
  const at = cursor === null ? -1 : order.indexOf(cursor);
  if (at < 0) return order[0];
  return order[Math.min(order.length - 1, Math.max(0, at + dir))];
}
