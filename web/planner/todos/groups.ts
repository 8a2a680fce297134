// The list's five groups, their colours and collapsed state, and the order the keyboard walks.
import { safeLocalStorage } from '../../platform/storage';
import { BUCKET_LABEL, sortByOrder, todoBucketOf, type MoveTarget, type TodoRecord, type TrashEntry } from '../schedule';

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
  /** How many to-dos the group holds, whether its rows are listed or not. */
  count: number;
  /** The group's to-dos in list order; empty while the group is closed (its rows are not drawn). */
  items: (TodoRecord | TrashEntry)[];
}

/** The last sort of each bucket: the members it was made from (in stored order) and the result. */
type SortMemo = Map<GroupBucket, { members: TodoRecord[]; sorted: TodoRecord[] }>;

const sameList = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/**
 * Sorts a bucket only when its members changed since the last sort: a tick in one group leaves
 * the other groups' order as it was, and records replace rather than change, so identity says it.
 */
function sortedBucket(memo: SortMemo | undefined, bucket: GroupBucket, members: TodoRecord[]): TodoRecord[] {
  const last = memo?.get(bucket);
  if (last && sameList(last.members, members)) return last.sorted;
  const sorted = sortByOrder(members);
  memo?.set(bucket, { members, sorted });
  return sorted;
}

/** A memory of the last sorts for one list, so a change re-sorts only the groups it touched. */
export const groupSortMemo = (): SortMemo => new Map();

/**
 * The live to-dos by bucket in list order, then the trash as stored. Only the groups `isOpen`
 * names are sorted: a collapsed group of thousands of done to-dos costs its count alone.
 */
export function groupTodos(
  todos: TodoRecord[],
  trash: TrashEntry[],
  isOpen: (bucket: GroupBucket) => boolean = () => true,
  memo?: SortMemo,
): TodoGroupData[] {
  const by: Record<string, TodoRecord[]> = { open: [], waiting: [], doing: [], done: [] };
  for (const t of todos) by[todoBucketOf(t)].push(t);
  return GROUP_ORDER.map((bucket) => {
    const members = bucket === 'trash' ? trash : by[bucket];
    const items = !isOpen(bucket) ? [] : bucket === 'trash' ? trash : sortedBucket(memo, bucket, members);
    return { bucket, count: members.length, items };
  });
}

/** Rows a group draws at first, and how many more each press of its "再显示" control adds. */
export const ROWS_STEP = 30;

/** What a group draws under its drawn-row limit: those rows, how many stay hidden, and the first of them. */
export function shownRows<T extends { id: string }>(items: readonly T[], limit: number): { rows: T[]; hidden: number; restId: string | null } {
  const rows = items.length > limit ? items.slice(0, limit) : (items as T[]);
  return { rows, hidden: items.length - rows.length, restId: items[rows.length]?.id ?? null };
}

/** The text of the control that draws the next rows of a group. */
export const moreRowsText = (hidden: number): string => `再显示 ${Math.min(ROWS_STEP, hidden)} 条`;

/** The smallest limit, in whole steps and never below `limit`, that draws the row at `index`. */
export const limitShowing = (index: number, limit: number): number => Math.max(limit, Math.ceil((index + 1) / ROWS_STEP) * ROWS_STEP);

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
