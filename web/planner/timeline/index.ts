// The timeline kit: geometry, drop zones and the pointer gestures the calendar and to-do views share.
export * from './constants';
export {
  fitHourRange,
  timeToY,
  snapMinutes,
  snapTimeAt,
  dayShiftOf,
  passedThreshold,
  resizedBox,
  blockBox,
  blockMinutes,
  boxAtMinutes,
  type HourRange,
  type TimeSpan,
  type FitEntry,
  type Edge,
  type DayShiftOptions,
  type BlockBoxOptions,
} from './geometry';
export { fitHourHeight } from './fitHourHeight';
export { createRange, createPreview, CLICK_CREATE_MINUTES, type CreateState, type CreatePreviewBox } from './createRange';
export { blockTone, isDenseRepeat, TONE_BAR_PX, TONE_STYLE, type BlockTone } from './tone';
export { timeDropAttrs, bucketDropAttrs, DROP_DAY, DROP_FROM, DROP_HOURH, DROP_BUCKET, ROW, type TimeDropAttrs } from './dropAttrs';
export { useDropState, type DropState } from './dropState';
export { hitDropTarget, rowBoxes, insertBeforeId, type DropTarget, type DropHit, type RowBox, type RowLayout, type ElementsAt } from './hitTest';
export { useNowTick } from './useNowTick.svelte';
export { useFitHourHeight, type FitHourHeightOptions } from './useFitHourHeight.svelte';
export { useEventDrag, type EventDrag, type EventDragOptions, type MoveDragState, type BlockHandlers } from './useEventDrag.svelte';
export { useEdgeResize, type EdgeResize, type EdgeResizeOptions, type ResizeState } from './useEdgeResize.svelte';
export { useDragCreate, type DragCreate, type DragCreateOptions } from './useDragCreate.svelte';
export { useDragItem, type DragItem, type DragItemOptions } from './useDragItem.svelte';
export { startDragGhost, type DragGhost } from './dragGhost';
export { default as HourGrid } from './HourGrid.svelte';
export { default as NowLine } from './NowLine.svelte';
export { default as CreatePreview } from './CreatePreview.svelte';
export { default as ResizeEdges } from './ResizeEdges.svelte';
