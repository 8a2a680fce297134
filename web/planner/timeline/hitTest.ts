// What lies under a dragged row: a timeline time or a to-do group, and where in the group.
import type { Dayjs } from 'dayjs';
import { DROP_BUCKET, DROP_DAY, DROP_FROM, DROP_HOURH, DROP_REST, ROW } from './dropAttrs';
import { snapTimeAt } from './geometry';

export type DropTarget = { kind: 'time'; at: Dayjs } | { kind: 'bucket'; bucket: string; beforeId: string | null };

export interface DropHit {
  target: DropTarget;
  /** The day key of a time target, "b:" and the bucket of a group. */
  key: string;
}

export type ElementsAt = (x: number, y: number) => Element[];

const ZONE_SELECTOR = `[${DROP_BUCKET}],[${DROP_DAY}]`;
/** Offset-parent chains longer than this are not followed (a runaway layout, not a real list). */
const MAX_OFFSET_STEPS = 32;

/** A numeric marker; NaN when it is missing or blank (Number would read those as 0). */
function numberAttr(el: Element, name: string): number {
  const text = el.getAttribute(name)?.trim();
  return text ? Number(text) : NaN;
}

const elementsFromPoint: ElementsAt = (x, y) => document.elementsFromPoint(x, y);

/** The drop zone under the point, ignoring the dragged element and what is inside it. */
export function hitDropTarget(x: number, y: number, dragged: Element | null, elementsAt: ElementsAt = elementsFromPoint): DropHit | null {
  for (const el of elementsAt(x, y)) {
    if (dragged && (el === dragged || dragged.contains(el))) continue;
    const zone = el.closest<HTMLElement>(ZONE_SELECTOR);
    if (!zone) continue;
    const bucket = zone.getAttribute(DROP_BUCKET);
    if (bucket !== null) {
      return { target: { kind: 'bucket', bucket, beforeId: insertBeforeIdIn(zone, y, dragged) }, key: 'b:' + bucket };
    }
    const day = zone.getAttribute(DROP_DAY)!;
    const from = numberAttr(zone, DROP_FROM);
    const hourH = numberAttr(zone, DROP_HOURH);
    // A column whose markers cannot be read gives no time rather than a wrong one.
    if (!Number.isFinite(from) || !(hourH > 0)) continue;
    const at = snapTimeAt(day, y - zone.getBoundingClientRect().top, from, hourH);
    if (!at.isValid()) continue;
    return { target: { kind: 'time', at }, key: day };
  }
  return null;
}

export interface RowBox {
  id: string;
  top: number;
  bottom: number;
}

export interface RowLayout {
  /** Screen y of the top of the rows' common offset parent's content. */
  origin: number;
  boxes: RowBox[];
}

/**
 * How far the boxes between an element and its offset parent are scrolled: the element's offsetTop
 * is measured as if they were not, so a row of a scrolled list would otherwise sit that much lower.
 */
function scrolledBetween(el: Element, parent: Element | null): number {
  let s = 0;
  for (let a = el.parentElement; a && a !== parent; a = a.parentElement) s += a.scrollTop;
  return s;
}

/**
 * The group's rows (leaving out the dragged one, its ancestors and what lies inside it) as boxes
 * relative to their common offset parent. Null when a row's chain of offset parents never reaches
 * the group or beyond, or when the rows do not share one parent: then no insertion point is safe.
 */
export function rowBoxes(group: HTMLElement, dragged: Element | null): RowLayout | null {
  const rows = Array.from(group.querySelectorAll<HTMLElement>(`[${ROW}]`)).filter(
    (row) => !dragged || !(row === dragged || row.contains(dragged) || dragged.contains(row)),
  );
  let parent: Element | null = null;
  const boxes: RowBox[] = [];
  for (const row of rows) {
    let top = row.offsetTop - scrolledBetween(row, row.offsetParent);
    let p = row.offsetParent;
    let steps = 0;
    while (p && p !== group && group.contains(p) && steps < MAX_OFFSET_STEPS) {
      top += (p as HTMLElement).offsetTop - scrolledBetween(p, (p as HTMLElement).offsetParent);
      p = (p as HTMLElement).offsetParent;
      steps++;
    }
    if (!p || (p !== group && group.contains(p))) return null;
    if (parent && parent !== p) return null;
    parent = p;
    boxes.push({ id: row.getAttribute(ROW) ?? '', top, bottom: top + row.offsetHeight });
  }
  if (!parent) return { origin: 0, boxes };
  const rect = parent.getBoundingClientRect();
  const el = parent as HTMLElement;
  return { origin: rect.top + el.clientTop - el.scrollTop, boxes };
}

/** The row before which `y` (relative to the boxes' origin) inserts, or null for the end. */
export function insertBeforeId(boxes: readonly RowBox[], y: number): string | null {
  for (let i = 0; i < boxes.length; i++) {
    const box = boxes[i];
    if (box.bottom > y) {
      if (y < (box.top + box.bottom) / 2) return box.id;
      return boxes[i + 1]?.id ?? null;
    }
  }
  return null;
}

function insertBeforeIdIn(group: HTMLElement, clientY: number, dragged: Element | null): string | null {
  const layout = rowBoxes(group, dragged);
  if (!layout) return null;
  // Past the drawn rows of a group that draws only its first ones: before the first row not drawn.
  return insertBeforeId(layout.boxes, clientY - layout.origin) ?? group.getAttribute(DROP_REST);
}
