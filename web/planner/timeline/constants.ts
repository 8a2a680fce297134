// Numbers every timeline and every pointer gesture of the planner share.

/** The hours a timeline shows before its items widen it. */
export const DEFAULT_FROM_HOUR = 8;
export const DEFAULT_TO_HOUR = 22;

/** The smallest hour heights of the day and the week timeline, in pixels. */
export const DAY_MIN_HOUR_H = 38;
export const WEEK_MIN_HOUR_H = 30;

/** A press becomes a gesture once the pointer is this far (straight line) from where it went down. */
export const DRAG_THRESHOLD_PX = 4;

/** Times snap to quarter hours. */
export const SNAP_MINUTES = 15;

/** How often a timeline redraws its current-time line. */
export const NOW_TICK_MS = 30_000;

/** Height of the invisible resize strips across the top and bottom of a block. */
export const RESIZE_EDGE_PX = 6;
